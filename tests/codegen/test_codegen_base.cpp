// Base object of the code generators: operand names, constant operands, the
// handler table's selection and sharing, emission primitives, operand texts,
// type overrides and the counting of errors.
#include <gtest/gtest.h>

#include "CodeGenTestSupport.h"
#include "codegen/unP16CodeGen.h"
#include "codegen/unP18CodeGen.h"
#include "compiler/unPascalCompiler.h"

namespace {

// SplitOffsetName cuts the text at the plus sign and reads at most six digits after it, so
// "y+1234567" gives 123456. A tail without digits yields offset 0. OperandByteName adds the byte
// index to the offset already in the name: "rec+1" with index 2 becomes "rec+3". With index 1 it
// refuses "x+y" by throwing, where the splitter accepts "x+abc".
TEST(CodeGenBase, SplitOffsetNameAndOperandByteName) {
  struct Case {
    const char *Text;
    const char *Name;
    int32_t Offset;
  } split[] = {{"rec+12", "rec", 12}, {"rec", "rec", 0}, {"FLOC_f+5", "FLOC_f", 5}, {"x+abc", "x", 0},
               {"y+1234567", "y", 123456}};
  for (const Case &c : split) {
    std::string name;
    // Starting from -1 makes the cases that expect 0 prove that the offset is written even when
    // the text carries none.
    int32_t offset = -1;
    SplitOffsetName(c.Text, name, offset);
    EXPECT_EQ(name, c.Name) << c.Text;
    EXPECT_EQ(offset, c.Offset) << c.Text;
  }
  struct ByteCase {
    const char *Link;
    int32_t K;
    const char *Name;
  } bytes[] = {{"x", 0, "x"}, {"x", 2, "x+2"}, {"rec+1", 2, "rec+3"}, {"FLOC_f+5", 1, "FLOC_f+6"}, {"x+7", 0, "x+7"}};
  for (const ByteCase &c : bytes) {
    TIntermObj o;
    o.LinkName = c.Link;
    std::string name;
    OperandByteName(&o, c.K, name);
    EXPECT_EQ(name, c.Name) << c.Link << " " << c.K;
  }
  TIntermObj bad;
  bad.LinkName = "x+y";
  std::string name;
  EXPECT_THROW(OperandByteName(&bad, 1, name), ECodeGenError);
}

// The value picks the narrowest type that holds it, and a signed type wins where both would fit:
// 127 is a short, 128 a byte, 300 an integer, 40000 a word. From 70000 on it takes a longint until
// the value passes 2147483647, and then a dword.
TEST(CodeGenBase, MakeConstantOperandClassifiesByValue) {
  struct Case {
    int64_t Value;
    int32_t Type;
    int32_t Size;
  } cases[] = {{127, idtShort, 1},       {128, idtByte, 1},         {-1, idtShort, 1},
               {-129, idtInteger, 2},    {300, idtInteger, 2},      {40000, idtWord, 2},
               {-40000, idtLongint, 4},  {70000, idtLongint, 4},    {INT64_C(2147483648), idtDword, 4},
               {INT64_C(4294967295), idtDword, 4}};
  TP16CodeGen g;
  for (const Case &c : cases) {
    TIntermObj *o = g.MakeConstantOperand(c.Value);
    EXPECT_EQ(o->OperandClass, ocLiteral);
    EXPECT_EQ(o->DataType, c.Type) << c.Value;
    EXPECT_EQ(o->Size, c.Size) << c.Value;
    EXPECT_EQ(o->Value, c.Value);
    // Type attributes have to follow the data type, so a constant classified anew must not keep
    // those of another type.
    EXPECT_EQ(o->TypeAttr, DataTypeAttrsOf(c.Type));
  }
  TIntermObj target;
  // Type and size are set beforehand to a pair that none of the cases above produces, so it shows
  // whether the call leaves them alone. The operand class is still turned into a literal.
  target.DataType = idtReal;
  target.Size = 9;
  g.MakeConstantOperand(INT64_C(1) << 32, &target);
  EXPECT_EQ(target.DataType, idtReal);  // beyond 32 bits: type and size stay
  EXPECT_EQ(target.Size, 9);
  EXPECT_EQ(target.OperandClass, ocLiteral);
  // Below -2^31 the low 32 bits classify.
  EXPECT_EQ(g.MakeConstantOperand(-(INT64_C(1) << 32) + 5)->DataType, idtShort);
}

// Typed handlers sit at a base index plus the operation type, so 134 + 3 is the short form of the
// operation that starts at 134. Sharing is checked by comparing handler pointers, because types
// with the same machine code may use one routine while a signed comparison may not.
TEST(CodeGenBase, HandlerTableBindsAndSharesEntries) {
  TP16CodeGen g;
  const auto *t = g.HandlerTable;
  // The second condition keeps two empty entries from passing as a shared handler.
  auto same = [&](int a, int b) { return t[a].Handler == t[b].Handler && t[a].Handler; };
  // Equality of shorts and of bytes share code; greater does not.
  EXPECT_TRUE(same(134 + 3, 134 + 0));
  EXPECT_FALSE(same(98 + 3, 98 + 0));
  // Real type 6 reuses 7; add of short reuses byte.
  EXPECT_TRUE(same(30 + 6, 30 + 7));
  EXPECT_TRUE(same(30 + 3, 30 + 0));
  EXPECT_TRUE(same(195, 196));
  // A real converts to a short saturating at the short's range, not as an
  // integer; a real to a real keeps its whole part (204).
  EXPECT_FALSE(same(201, 202));
  EXPECT_NE(t[204].Handler, nullptr);
  // These indexes have to stay without a handler. Filling one, or shifting the table by an entry,
  // breaks this check.
  for (int empty : {24, 70, 77, 84, 91, 152, 157, 167, 177, 182, 183, 185}) EXPECT_EQ(t[empty].Handler, nullptr) << empty;
  for (int k = 0; k < 4; ++k) EXPECT_NE(t[26 + k].Text, nullptr);
  EXPECT_STREQ(t[161].Name, "AssignByte");
  EXPECT_STREQ(t[160].Name, "NotDword");
}

// The typed handler that an operation reaches, named by the error of a
// handler that is not available yet, or "" when it emitted code.
std::string Reached(bool pic18, uint8_t op, int32_t type, int32_t s1Type = idtByte) {
  // A new generator for each call means that the first error in its list can only come from the
  // operation built here.
  auto g = NewCodeGenerator(pic18);
  TCodeGenFixture f;
  // Only the first source varies in type. The operation type travels separately in the
  // instruction, so the operands can stay bytes while the cases walk through the types.
  TIntermObj *d = f.Var("d", idtByte), *a = f.Var("a", s1Type), *b = f.Var("b", idtByte);
  f.Op(d, op, a, b, type);
  g->Generate(f.Mir);
  // An empty result means that no error was recorded, so add of type 8, which emits nothing, also
  // returns it.
  return g->Errors.empty() ? std::string() : g->Errors[0].Text;
}

// An operator and an operation type together select a table entry. A missing entry must end as an
// error text that names the operator and the type, as with add of type 9, and both families have
// to agree on which entries exist.
TEST(CodeGenBase, OperatorDispatchSelectsByTypeAndReportsMissingHandlers) {
  struct Case {
    uint8_t Op;
    int32_t Type;
    const char *Expect;
  } cases[] = {
      {opAdd, 0, ""},
      {opAdd, 5, ""},
      {opAdd, 6, ""},
      {opAdd, 8, ""},  // type 8 of add is defined to emit nothing
      {opAdd, 9, "add: no handler for operation type 9"},
      {opSub, 4, ""},
      {opMul, 3, ""},
      {opDiv, 6, ""},
      {opMod, 6, "modulo: no handler for operation type 6"},
      {opEqual, 3, ""},
      {opEqual, 8, ""},
      {opGreater, 3, ""},
      {opGreater, 8, ""},
      {opAnd, 4, ""},
      {opAnd, 6, "and: no handler for operation type 6"},
      {opComplement, 5, ""},
      {opRead, 0, ""},
      {opNot, 0, ""},
      {opSetBit, 0, ""},
      {opAddressOf, 0, ""},
  };
  for (bool pic18 : {false, true})
    for (const Case &c : cases) EXPECT_EQ(Reached(pic18, c.Op, c.Type), c.Expect) << int(c.Op) << " " << c.Type;
  // Not selects by the source's data type modulo 3.
  EXPECT_EQ(Reached(false, opNot, 0, idtDword), "");
  // The operation type passed is 0 here as well, so the data type of the source is all that
  // differs from the call before.
  EXPECT_EQ(Reached(false, opNot, 0, idtInteger), "");
}

// Generation goes on after a failed instruction: the multiply and the jump are both reported, in
// list order. The result of Generate equals ErrorCount, and the callback receives the same errors
// one by one.
TEST(CodeGenBase, OperationWithoutHandlerIsCountedAndReported) {
  TP18CodeGen g;
  std::vector<TCodeGenError> reported;
  g.OnError = [&](const TCodeGenError &e) { reported.push_back(e); };
  TCodeGenFixture f;
  // Line and file are set before the instructions are built, because the error has to carry the
  // position given to its instruction.
  f.Line = 12;
  f.File = 1;
  f.Op(f.Var("d", idtWord), opMul, f.Var("a", idtWord), f.Var("b", idtWord), 9);
  // This jump gets an operator but no sources, so the bit test has nothing to look at and must
  // report that instead of using a null operand.
  TinstMIR *jump = f.Text(mirCondJump, "L1");
  jump->Operator = opAnd;
  EXPECT_EQ(g.Generate(f.Mir), 2);
  EXPECT_EQ(g.ErrorCount, 2);
  // The assertion stops the test here when the count is wrong, since the lines below index both
  // elements.
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].Text, "multiply: no handler for operation type 9");
  EXPECT_EQ(reported[0].Line, 12);
  EXPECT_EQ(reported[0].FileIndex, 1);
  EXPECT_EQ(reported[1].Text, "a bit operation lacks its tested operand");
}

TEST(CodeGenBase, FactoryCreatesTheFamilyBackEnd) {
  EXPECT_NE(dynamic_cast<TP18CodeGen *>(NewCodeGenerator(true).get()), nullptr);
  EXPECT_NE(dynamic_cast<TP16CodeGen *>(NewCodeGenerator(false).get()), nullptr);
  // The factory is a global that RegisterCodeGenerators overwrites. The earlier value is kept and
  // put back after the last use, so that other tests in the same process find what they had.
  auto saved = CodeGeneratorFactory;
  RegisterCodeGenerators();
  ASSERT_TRUE(CodeGeneratorFactory);
  EXPECT_NE(dynamic_cast<TP18CodeGen *>(CodeGeneratorFactory(true).get()), nullptr);
  CodeGeneratorFactory = saved;
  // A fresh generator must already have these defaults before any routine or device is set.
  TP16CodeGen g;
  EXPECT_EQ(g.Device, "P16F84A");
  EXPECT_EQ(g.SegmentName, "Default_Seg_Name");
  EXPECT_EQ(g.FrameExpression.LinkName, "?frmExp");
  EXPECT_EQ(g.FrameExpression.Size, 1);
  EXPECT_EQ(g.ConstantScratch.LinkName, "imoConst");
  EXPECT_EQ(g.ConstantScratch.DataType, idtDword);
  EXPECT_EQ(g.LineMarkers, 1);
  // Index 1 names the register that LoadOperandPair fills from the second source.
  EXPECT_EQ(StackRegisterNames[1], "STACK_4");
}

TEST(CodeGenBase, Pic16WSaveCellLiesAboveTheScratchArea) {
  EXPECT_EQ(Pic16WSaveCell(false), "STACK_15");
  EXPECT_EQ(Pic16WSaveCell(true), "STACK_14");
  // Bytes count from 0, so a scratch area of n bytes ends at byte n - 1. A size equal to the save
  // byte therefore still leaves that cell free, and one byte more would overwrite the saved W.
  for (bool icd : {false, true}) EXPECT_LE(Pic16ScratchAreaBytes(icd), Pic16WSaveByte(icd));
}

// A label joins the routine's name and the running counter. The counter is not reset when the
// routine changes: Foo takes 7 and Bar goes on with 8.
TEST(CodeGenBase, NewLabelNumbersRunOnAcrossRoutines) {
  TP16CodeGen g;
  g.LabelCounter = 7;
  g.CurrentRoutineName = "Foo";
  EXPECT_EQ(g.NewLabel(), "L_Foo_7");
  g.CurrentRoutineName = "Bar";
  EXPECT_EQ(g.NewLabel(), "L_Bar_8");
  // NewLabel only makes the name; placing the label in the code is a separate step.
  EXPECT_TRUE(g.Records.Count() == 0);
}

// The caller passes the file form of an instruction and says whether the operand is a number. For
// a number the opcode is exchanged for its literal form and the destination is cleared, since
// literal instructions have no destination field. In the records, Ints[1] holds the opcode and
// Strs[1] the destination.
TEST(CodeGenBase, EmitLiteralOrFileUsesTheLiteralForm) {
  struct Case {
    bool Pic18;
    int32_t File, Literal;
  } cases[] = {{false, P16("SUBWF"), P16("SUBLW")}, {true, P18("SUBWF"), P18("SUBLW")},
               {false, P16("MOVF"), P16("MOVLW")},  {true, P18("XORWF"), P18("XORLW")}};
  for (const Case &c : cases) {
    auto g = NewCodeGenerator(c.Pic18);
    g->EmitLiteralOrFile(c.File, "5", "0", true);
    g->EmitLiteralOrFile(c.File, "x", "0", false);
    ASSERT_EQ(g->Records.Count(), 2);
    EXPECT_EQ(g->Records[0]->Ints[1], c.Literal);
    EXPECT_EQ(g->Records[0]->Strs[1], "");
    EXPECT_EQ(g->Records[1]->Ints[1], c.File);
    EXPECT_EQ(g->Records[1]->Strs[1], "0");
  }
  // No literal form: the number stays and the destination is dropped.
  TP16CodeGen g;
  // RLF works on a file register and has no literal counterpart, so the opcode passes through
  // unchanged while the destination "1" is still removed.
  g.EmitLiteralOrFile(P16("RLF"), "7", "1", true);
  EXPECT_EQ(g.Records[0]->Ints[1], P16("RLF"));
  EXPECT_EQ(g.Records[0]->Strs[1], "");
}

// The call and the gosub both stand between the begin and the end of main, which is where the
// caller's name in the events comes from. The fixture's routine "main" appears under its link name
// "_main".
TEST(CodeGenBase, RoutineCallEventsPerFamily) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    std::vector<std::string> calls;
    g->OnRoutineCall = [&](const std::string &caller, const std::string &callee) {
      calls.push_back(caller + ">" + callee);
    };
    TCodeGenFixture f;
    TIntermObj *r = f.Routine("main"), *p = f.Routine("p");
    f.Begin(r);
    f.Call(p);
    f.Text(mirGosub, "L_sub");
    f.End(r);
    g->Generate(f.Mir);
    std::vector<std::string> expected = {"_main>_p"};
    if (!pic18) expected.push_back("_main>L_sub");  // PIC16 reports the gosub's CALL too
    EXPECT_EQ(calls, expected) << FamilyName(pic18);
  }
}

// RoutineId serves as a bit mask of scratch bytes in use. The bit is the number in the register's
// name plus the offset: STACK_8+3 sets bit 11. A read counts like a write, and the destination
// after the comma is not part of the offset.
TEST(CodeGenBase, AsmLineMarksScratchBytesOfTheRoutine) {
  struct Case {
    const char *Line;
    uint32_t Bit;
  } cases[] = {{"MOVWF STACK_4", 4}, {"MOVWF STACK_12", 12}, {"MOVWF STACK_0+1", 1}, {"MOVF STACK_8+3,0", 11}};
  for (const Case &c : cases) {
    TP16CodeGen g;
    TIntermObj r;
    // Clearing the mask first lets the comparison show that the line sets its own bit and no
    // other.
    r.RoutineId = 0;
    g.CurrentRoutine = &r;
    g.EmitAsmLine(c.Line, 0);
    EXPECT_EQ(uint32_t(r.RoutineId), 1u << c.Bit) << c.Line;
  }
}

// An override replaces the source by a copy that keeps the name and takes the wanted type and
// size. Two instructions must not share one copy, or the second override would change the operand
// of the first, which may still be read later.
TEST(CodeGenBase, TypeOverridesGiveEachInstructionItsOwnCopies) {
  TP16CodeGen g;
  TCodeGenFixture f;
  TIntermObj *x = f.Var("x", idtWord), *y = f.Var("y", idtWord);
  TIntermObj *asByte = f.Obj();
  // An override without a data type of its own gives the type through Value. The second override
  // below has its data type set, and that one is used directly.
  asByte->DataType = idtNotSet;
  asByte->Value = idtByte;  // the wanted type rides in the value
  asByte->Size = 1;
  TinstMIR *first = f.Op(f.Var("a", idtByte), opAssign, x);
  first->TypeOverride1 = asByte;
  TIntermObj *asShort = f.Var("", idtShort);
  TinstMIR *second = f.Op(f.Var("b", idtShort), opAssign, y);
  second->TypeOverride1 = asShort;
  g.ApplyTypeOverrides(*first);
  // The pointer is kept before the second call, to show that this call leaves the first
  // instruction alone.
  TIntermObj *firstCopy = first->Source1;
  g.ApplyTypeOverrides(*second);
  EXPECT_NE(first->Source1, second->Source1);
  EXPECT_EQ(first->Source1, firstCopy);
  EXPECT_EQ(first->Source1->LinkName, "x");
  EXPECT_EQ(first->Source1->DataType, idtByte);
  EXPECT_EQ(first->Source1->Size, 1);
  EXPECT_EQ(second->Source1->LinkName, "y");
  EXPECT_EQ(second->Source1->DataType, idtShort);
  EXPECT_EQ(x->DataType, idtWord);  // the variable itself is untouched
  EXPECT_EQ(g.OverrideCopy1, second->Source1);
}

// ByteText names one byte of an operand. A variable gets an offset, and a literal its numeric
// byte: 300 is 1 * 256 + 44, so its bytes are 44 and 1. An address gets one more "@" for each
// higher byte. A routine's address is followed by that of its first parameter, after two bytes on
// PIC16 and three on PIC18, or by 0 without parameters.
TEST(CodeGenBase, OperandTextsOfVariablesLiteralsAndAddresses) {
  TCodeGenFixture f;
  TP16CodeGen g16;
  TP18CodeGen g18;
  TIntermObj *v = f.Var("v", idtWord), *rec = f.Var("rec+1", idtDword), *lit = f.Lit(300, g16);
  TIntermObj *p = f.Routine("p");
  p->OperandClass = ocVariable;
  p->Params.push_back(f.Var("FARG_p", idtByte));
  TIntermObj *q = f.Routine("q");
  q->OperandClass = ocVariable;
  TIntermObj *tab = f.Var("tab", idtArray, 10);
  // Being a code constant, the table is written with "#" in front, as the routines are, while a
  // RAM variable's address has no such mark.
  tab->OperandClass = ocCodeConstant;
  auto addressOf = [&](TIntermObj *target) {
    TIntermObj *a = f.Lit(0, g16);
    a->Target = target;
    // The image bytes differ from one another, so the "4" expected for byte 3 on PIC16 shows that
    // the text came from the image and not from the target.
    a->Image = {1, 2, 3, 4};
    return a;
  };
  TIntermObj *av = addressOf(v), *ap = addressOf(p), *aq = addressOf(q), *at = addressOf(tab);
  struct Case {
    TIntermObj *X;
    const char *P16[4];
    const char *P18[4];
  } cases[] = {
      {v, {"v", "v+1", "v+2", "v+3"}, {"v", "v+1", "v+2", "v+3"}},
      {rec, {"rec+1", "rec+2", "rec+3", "rec+4"}, {"rec+1", "rec+2", "rec+3", "rec+4"}},
      {lit, {"44", "1", "0", "0"}, {"44", "1", "0", "0"}},
      {av, {"v", "@v", "@@v", "4"}, {"v", "@v", "@@v", "@@@v"}},
      {ap, {"#_p", "@#_p", "FARG_p", "4"}, {"#_p", "@#_p", "@@#_p", "FARG_p"}},
      {aq, {"#_q", "@#_q", "0", "4"}, {"#_q", "@#_q", "@@#_q", "0"}},
      {at, {"#tab", "@#tab", "@@#tab", "4"}, {"#tab", "@#tab", "@@#tab", "@@@#tab"}},
  };
  for (const Case &c : cases)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(g16.ByteText(c.X, k), c.P16[k]) << c.X->LinkName << " " << k;
      EXPECT_EQ(g18.ByteText(c.X, k), c.P18[k]) << c.X->LinkName << " " << k;
    }
  // Byte 4 continues into the parameter's address: byte 3 was its low part, so this is the next
  // one.
  EXPECT_EQ(g18.ByteText(ap, 4), "@FARG_p");
  // The index is not checked against the size; v is a word, yet byte 4 still gets a name.
  EXPECT_EQ(g18.ByteText(v, 4), "v+4");
  EXPECT_EQ(g16.Records.Count(), 0);
}

// On PIC16 asking for a byte other than the first has a side effect: it emits one INCF FSR, even
// for index 2. Callers therefore have to ask for the bytes in rising order and once each. On PIC18
// the POSTINC register steps by itself, so nothing is emitted.
TEST(CodeGenBase, IndexedBytesStepFsrOnPic16Only) {
  TCodeGenFixture f;
  TP16CodeGen g16;
  TP18CodeGen g18;
  TIntermObj *x = f.Var("INDF", idtDword), *i = f.Var("i", idtByte);
  x->SetIndex(i);
  EXPECT_EQ(g16.ByteText(x, 0), "INDF");
  EXPECT_EQ(g16.Records.Count(), 0);
  EXPECT_EQ(g16.ByteText(x, 2), "INDF");
  EXPECT_EQ(CodeText(g16.Records, false), "INCF FSR,1\n");
  x->LinkName = "POSTINC1";
  EXPECT_EQ(g18.ByteText(x, 2), "POSTINC1");
  EXPECT_EQ(g18.Records.Count(), 0);
}

TEST(CodeGenBase, OperandThatCannotBeWrittenIsACountedError) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    TCodeGenFixture f;
    // The offset "x" is not a number, so the upper byte of this word cannot be named. The failure
    // has to surface as one counted error of the instruction, not as an exception out of Generate.
    f.Assign(f.Var("d+x", idtWord), f.Var("s", idtWord));
    EXPECT_EQ(g->Generate(f.Mir), 1) << FamilyName(pic18);
    ASSERT_EQ(g->Errors.size(), 1u);
    EXPECT_NE(g->Errors[0].Text.find("d+x"), std::string::npos);
  }
}

TEST(CodeGenBase, ConstantsZeroAndOne) {
  TP16CodeGen g;
  TCodeGenFixture f;
  TIntermObj *zero = f.Lit(0, g), *one = f.Lit(1, g), *two = f.Lit(2, g);
  // The value is 0, but the target makes this literal an address that is known only at link time.
  // Treating it as zero would drop the address.
  TIntermObj *address = f.Lit(0, g);
  address->Target = f.Var("v", idtByte);
  auto realOne = NewRealConstant(1.0L), realZero = NewRealConstant(0.0L);
  EXPECT_TRUE(g.IsConstantZero(zero));
  EXPECT_FALSE(g.IsConstantZero(one));
  EXPECT_TRUE(g.IsConstantOne(one));
  EXPECT_FALSE(g.IsConstantOne(two));
  EXPECT_FALSE(g.IsConstantZero(address));
  EXPECT_TRUE(g.IsConstantOne(realOne.get()));
  EXPECT_TRUE(g.IsConstantZero(realZero.get()));
  EXPECT_FALSE(g.IsConstantZero(f.Var("x", idtByte)));
  TIntermObj lit;
  // Size 2 keeps the two low bytes, lowest first, and clears the rest: 0x12345678 leaves 0x78 and
  // 0x56.
  g.SetLiteralValue(&lit, 0x12345678u, 2);
  EXPECT_EQ(lit.Image, (MicrochipFloat{0x78, 0x56, 0, 0}));
  EXPECT_EQ(lit.OperandClass, ocLiteral);
}

TEST(CodeGenBase, LoadOperandPairSwappingOrdersTheLibraryRegisters) {
  TP16CodeGen g;
  TCodeGenFixture f;
  TIntermObj *s4 = f.Var("STACK_4", idtByte), *s0 = f.Var("STACK_0", idtByte);
  TinstMIR *i = f.Op(f.Var("d", idtByte), opAdd, s4, s0, 0);
  // The sources sit in each other's registers. STACK_4 is loaded first, so without the exchange
  // its value would be lost before STACK_0 could take it. Add gives the same result in either
  // order, which allows the exchange.
  g.LoadOperandPairSwapping(1, *i);
  EXPECT_EQ(i->Source1, s0);
  EXPECT_EQ(i->Source2, s4);
  EXPECT_EQ(g.Records.Count(), 0);  // each register loads from itself
  TinstMIR *j = f.Op(f.Var("d", idtByte), opAdd, f.Var("a", idtWord), f.Var("b", idtWord), 1);
  // The second source goes to STACK_4 first, then the first source to STACK_0, with both bytes of
  // a word moved before the next operand starts.
  g.LoadOperandPair(2, *j);
  EXPECT_EQ(CodeText(g.Records, false),
            "MOVF b,0\nMOVWF STACK_4\nMOVF b+1,0\nMOVWF STACK_4+1\n"
            "MOVF a,0\nMOVWF STACK_0\nMOVF a+1,0\nMOVWF STACK_0+1\n");
}

TEST(CodeGenBase, CopyExtendedSignExtendsOnce) {
  TP16CodeGen g;
  TCodeGenFixture f;
  // W is set to 0, and BTFSC skips the load of 255 when the sign bit is clear. As MOVWF leaves W
  // unchanged, one test serves the three upper bytes: for -5, stored as 251, each of them becomes
  // 255.
  g.CopyExtended(f.Var("d", idtLongint), f.Var("s", idtShort));
  EXPECT_EQ(CodeText(g.Records, false),
            "MOVF s,0\nMOVWF d\nMOVLW 0\nBTFSC s,7\nMOVLW 255\nMOVWF d+1\nMOVWF d+2\nMOVWF d+3\n");
}

TEST(CodeGenBase, PowerOfTwoMultiplyAndDivideBecomeShifts) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    TCodeGenFixture f;
    TIntermObj r;
    r.RoutineId = 0;
    g->CurrentRoutine = &r;
    // Multiplying by 1 would be a shift by 0, so the function declines and leaves the instruction
    // to others.
    TinstMIR *one = f.Op(f.Var("d", idtWord), opMul, f.Var("a", idtWord), f.Lit(1, *g), 1);
    EXPECT_FALSE(g->ShiftForPowerOfTwoMultiply(*one));
    // The constant stands first here and must still be found. 256 is 2 to the power 8, so the
    // count 8 goes to STACK_4, which becomes the second source and is marked in the routine's
    // mask.
    TinstMIR *big = f.Op(f.Var("d", idtWord), opMul, f.Lit(256, *g), f.Var("a", idtWord), 1);
    EXPECT_TRUE(g->ShiftForPowerOfTwoMultiply(*big));
    EXPECT_EQ(big->Source2->LinkName, "STACK_4");
    EXPECT_EQ(uint32_t(r.RoutineId), 1u << 4);
    std::string code = CodeText(g->Records, pic18);
    EXPECT_EQ(code.substr(0, 26), "MOVLW 8\nMOVWF STACK_4\nMOVF") << code;
    // A remainder is no shift, so a modulo by 8 is declined although 8 is a power of two.
    TinstMIR *mod = f.Op(f.Var("d", idtByte), opMod, f.Var("a", idtByte), f.Lit(8, *g), 0);
    EXPECT_FALSE(g->ShiftForPowerOfTwoDivide(*mod));
    TinstMIR *div = f.Op(f.Var("d", idtByte), opDiv, f.Var("a", idtByte), f.Lit(8, *g), 0);
    // Records pile up in the generator, so the division's code is read from this position on. Its
    // count is 3, because 8 is 2 to the power 3.
    int before = g->Records.Count();
    EXPECT_TRUE(g->ShiftForPowerOfTwoDivide(*div));
    EXPECT_EQ(CodeText(g->Records, pic18, before).substr(0, 22), "MOVLW 3\nMOVWF STACK_4\n");
    EXPECT_EQ(g->ErrorCount, 0);
  }
}

}  // namespace
