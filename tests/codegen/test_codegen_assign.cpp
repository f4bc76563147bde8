// Assignment and shift handlers, and the operator dispatch in front of them:
// the instruction sequences that decide their behaviour, per family.
// Their behaviour on the processors is checked by the Gpsim* tests.
#include <gtest/gtest.h>

#include <map>

#include "CodeGenTestSupport.h"
#include "TestSupport.h"

namespace {

struct TGenerated {
  std::string Code;
  int32_t Errors;
};

TGenerated Generate(bool pic18, TCodeGenFixture &f, TNewVirtualMachine *g = nullptr) {
  std::unique_ptr<TNewVirtualMachine> own;
  if (!g) {
    own = NewCodeGenerator(pic18);
    g = own.get();
  }
  int32_t errors = g->Generate(f.Mir);
  return {CodeText(g->Records, pic18), errors};
}

// ---------------------------------------------------------------- assignment

TEST(CodeGenAssign, WideningCopies) {
  struct Case {
    const char *Name;
    bool Pic18;
    int32_t DestType, SourceType;
    const char *Code;
  } cases[] = {
      {"signed byte into integer", false, idtInteger, idtShort,
       "MOVF s,0\nMOVWF d\nMOVLW 0\nBTFSC d,7\nMOVLW 255\nMOVWF d+1\n"},
      {"signed byte into integer", true, idtInteger, idtShort,
       "MOVFF s,d\nMOVLW 0\nBTFSC s,7\nMOVLW 255\nMOVWF d+1\n"},
      {"unsigned byte into word", false, idtWord, idtByte, "MOVF s,0\nMOVWF d\nCLRF d+1\n"},
      {"unsigned byte into word", true, idtWord, idtByte, "MOVFF s,d\nMOVLW 0\nMOVWF d+1\n"},
      {"integer into longint", false, idtLongint, idtInteger,
       "MOVF s,0\nMOVWF d\nMOVF s+1,0\nMOVWF d+1\nMOVLW 0\nBTFSC d+1,7\nMOVLW 255\nMOVWF d+2\nMOVWF d+3\n"},
      {"word into dword", true, idtDword, idtWord, "MOVFF s,d\nMOVFF s+1,d+1\nMOVLW 0\nMOVWF d+2\nMOVWF d+3\n"},
      {"longint into byte", false, idtByte, idtLongint, "MOVF s,0\nMOVWF d\n"},
      {"dword into word", true, idtWord, idtDword, "MOVFF s,d\nMOVFF s+1,d+1\n"},
  };
  for (const Case &c : cases) {
    TCodeGenFixture f;
    f.Assign(f.Var("d", c.DestType), f.Var("s", c.SourceType));
    TGenerated g = Generate(c.Pic18, f);
    EXPECT_EQ(g.Code, c.Code) << c.Name << " " << FamilyName(c.Pic18);
    EXPECT_EQ(g.Errors, 0);
  }
}

TEST(CodeGenAssign, ConstantsZeroAndSelfCopies) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    TCodeGenFixture f;
    TIntermObj *x = f.Var("x", idtLongint);
    f.Assign(f.Var("d", idtDword), f.Lit(0, *g));
    f.Assign(f.Var("p", idtPointer, 3), f.Lit(0, *g));
    f.Assign(x, x);
    f.Assign(f.Var("b", idtByte), f.Lit(0, *g));
    f.Assign(f.Var("n", idtInteger), f.Lit(-2, *g));
    EXPECT_EQ(Generate(pic18, f, g.get()).Code,
              std::string("CLRF d\nCLRF d+1\nCLRF d+2\nCLRF d+3\nCLRF p\nCLRF p+1\nCLRF p+2\nCLRF b,1\n") +
                  (pic18 ? "MOVLW 254\nMOVWF n\nMOVLW 255\nMOVWF n+1\n" : "MOVLW 254\nMOVWF n\nMOVLW 255\nMOVWF n+1\n"))
        << FamilyName(pic18);
  }
}

TEST(CodeGenAssign, IndexedDestinations) {
  // PIC16: through FSRPtr no FSR load; through another index the FSR is
  // loaded first, and each further byte steps FSR.
  TCodeGenFixture f;
  TIntermObj *viaFsr = f.Var("tmp", idtWord), *viaIdx = f.Var("tmp2", idtWord);
  viaFsr->SetIndex(f.Var("FSRPtr", idtByte));
  viaIdx->SetIndex(f.Var("idx", idtByte));
  f.Assign(viaFsr, f.Var("s", idtWord));
  f.Assign(viaIdx, f.Var("s", idtWord));
  EXPECT_EQ(Generate(false, f).Code,
            "MOVF s,0\nMOVWF INDF\nMOVF s+1,0\nINCF FSR,1\nMOVWF INDF\n"
            "MOVF idx,0\nMOVWF FSR\nMOVF s,0\nMOVWF INDF\nMOVF s+1,0\nINCF FSR,1\nMOVWF INDF\n");
  // PIC18: FSR1 for the destination, FSR0 for an indexed source.
  TCodeGenFixture g;
  TIntermObj *d = g.Var("tmp", idtWord), *s = g.Var("src", idtWord);
  d->SetIndex(g.Var("p", idtWord));
  s->SetIndex(g.Var("q", idtWord));
  g.Assign(d, s);
  EXPECT_EQ(Generate(true, g).Code,
            "MOVFF p,FSR1L\nMOVFF p+1,FSR1H\nMOVFF q,FSR0L\nMOVFF q+1,FSR0H\n"
            "MOVFF POSTINC0,POSTINC1\nMOVFF POSTINC0,POSTINC1\n");
}

TEST(CodeGenAssign, SignedIndexedSourceIsReadOnce) {
  // The sign of *q comes from the byte already written, not from POSTINC0.
  TCodeGenFixture f;
  TIntermObj *s = f.Var("src", idtShort);
  s->SetIndex(f.Var("q", idtWord));
  f.Assign(f.Var("d", idtLongint), s);
  TIntermObj *d2 = f.Var("tmp", idtInteger), *s2 = f.Var("src2", idtShort);
  d2->SetIndex(f.Var("p", idtWord));
  s2->SetIndex(f.Var("q", idtWord));
  f.Assign(d2, s2);
  EXPECT_EQ(Generate(true, f).Code,
            "MOVFF q,FSR0L\nMOVFF q+1,FSR0H\nMOVFF POSTINC0,d\nMOVLW 0\nBTFSC d,7\nMOVLW 255\n"
            "MOVWF d+1\nMOVWF d+2\nMOVWF d+3\n"
            "MOVFF p,FSR1L\nMOVFF p+1,FSR1H\nMOVFF q,FSR0L\nMOVFF q+1,FSR0H\nMOVFF POSTINC0,POSTINC1\n"
            "MOVLW 255\nBTFSS PLUSW1,7\nMOVLW 0\nMOVWF POSTINC1\n");
}

TEST(CodeGenAssign, DispatchByDestinationType) {
  struct Case {
    int32_t Type, Size;
    const char *Code;
  } cases[] = {
      {idtRecord, 2, "MOVF s,0\nMOVWF d\nCLRF d+1\n"},  // 16 modulo 3 = 1: the 2-byte handler
      {idtReal, 4, "MOVF s,0\nMOVWF d\nCLRF d+1\nCLRF d+2\nCLRF d+3\n"},
      {idtPointer, 1, "MOVF s,0\nMOVWF d\n"},
      {idtPointer, 2, "MOVF s,0\nMOVWF d\nCLRF d+1\n"},
      {idtPointer, 3, "MOVF s,0\nMOVWF d\nCLRF d+1\nCLRF d+2\n"},
  };
  for (const Case &c : cases) {
    TCodeGenFixture f;
    f.Assign(f.Var("d", c.Type, c.Size), f.Var("s", idtByte));
    EXPECT_EQ(Generate(false, f).Code, c.Code) << c.Type << "/" << c.Size;
  }
}

TEST(CodeGenAssign, ArrayCopyPic18FromCodeMemory) {
  TCodeGenFixture f;
  TIntermObj *table = f.Var("_rom", idtArray, 10);
  table->OperandClass = ocCodeConstant;
  f.Assign(f.Var("_dst", idtArray, 10), table);
  auto g = NewCodeGenerator(true);
  g->CurrentRoutineName = "main";
  EXPECT_EQ(Generate(true, f, g.get()).Code,
            "MOVLW #_rom\nMOVWF TBLPTRL\nMOVLW @#_rom\nMOVWF TBLPTRH\nMOVLW @@#_rom\nMOVWF TBLPTRU\n"
            "MOVLW _dst\nMOVWF FSR1L\nMOVLW @_dst\nMOVWF FSR1H\nMOVLW 10\nL_main_0:\nTBLRD*+\n"
            "MOVFF TABLAT,POSTINC1\nDECFSZ WREG,1\nBRA L_main_0\n");
}

TEST(CodeGenAssign, ArrayCopyOfMoreThan255BytesCopiesAll) {
  TCodeGenFixture f;
  TIntermObj *src = f.Var("_src", idtArray, 300), *dst = f.Var("_dst", idtArray, 300);
  f.Assign(dst, src);
  std::string code = Generate(true, f).Code;
  EXPECT_NE(code.find("MOVLW 0\nL__0:\nMOVFF POSTINC0,POSTINC1\nDECFSZ WREG,1\nBRA L__0\n"), std::string::npos)
      << code;
  EXPECT_NE(code.find("MOVLW 44\nL__1:\nMOVFF POSTINC0,POSTINC1\nDECFSZ WREG,1\nBRA L__1\n"), std::string::npos)
      << code;
}

TEST(CodeGenAssign, ArrayCopyPic16) {
  auto g = NewCodeGenerator(false);
  std::vector<std::string> calls;
  g->OnRoutineCall = [&](const std::string &, const std::string &callee) { calls.push_back(callee); };
  TIntermObj r;
  r.RoutineId = 0;
  r.LinkName = "_main";
  TCodeGenFixture f;
  TIntermObj *table = f.Var("_rom", idtArray, 3);
  table->OperandClass = ocCodeConstant;
  g->CurrentRoutine = &r;
  g->CurrentRoutineName = "main";
  f.Assign(f.Var("_dst", idtArray, 3), table);
  EXPECT_EQ(Generate(false, f, g.get()).Code,
            "MOVLW #_rom\nMOVWF ___DoICPLoAddr\nMOVLW @#_rom\nMOVWF ___DoICPHiAddr\nMOVF PCLATH,0\n"
            "MOVWF ___DoICPSavePCLATH\nMOVLW _dst\nMOVWF FSR\nMOVLW 3\nMOVWF STACK_0\nL_main_0:\n"
            "CALL _____DoICP\nMOVWF INDF\nMOVF ___DoICPSavePCLATH,0\nMOVWF PCLATH\nINCF FSR,1\n"
            "INCF ___DoICPLoAddr,1\nBTFSC STATUS,Z\nINCF ___DoICPHiAddr,1\nDECF STACK_0,1\nBTFSS STATUS,Z\n"
            "GOTO L_main_0\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"table___rom", "_____DoICP"}));
  EXPECT_EQ(uint32_t(r.RoutineId), 1u);  // STACK_0 holds the count
  // A copy from data memory has no PIC16 form: an error, never silence.
  TCodeGenFixture h;
  h.Assign(h.Var("_a", idtArray, 4), h.Var("_b", idtArray, 4));
  TGenerated ram = Generate(false, h);
  EXPECT_EQ(ram.Errors, 1);
  EXPECT_EQ(ram.Code, "");
}

// ---------------------------------------------------------------- shifts

TEST(CodeGenShift, VariableCountLoops) {
  TCodeGenFixture f;
  f.Op(f.Var("d", idtWord), opShl, f.Var("s", idtWord), f.Var("n", idtByte), idtWord);
  auto g16 = NewCodeGenerator(false);
  g16->CurrentRoutineName = "r";
  EXPECT_EQ(Generate(false, f, g16.get()).Code,
            "MOVF s,0\nMOVWF d\nMOVF s+1,0\nMOVWF d+1\nMOVF n,0\nL_r_0:\nBTFSC STATUS,Z\nGOTO L_r_1\n"
            "RLF d,1\nRLF d+1,1\nBCF d,0\nADDLW 255\nGOTO L_r_0\nL_r_1:\n");
  TCodeGenFixture h;
  h.Op(h.Var("d", idtShort), opShr, h.Var("s", idtShort), h.Var("n", idtByte), idtShort);
  auto g18 = NewCodeGenerator(true);
  g18->CurrentRoutineName = "r";
  EXPECT_EQ(Generate(true, h, g18.get()).Code,
            "MOVFF s,d\nMOVF n,0\nL_r_0:\nBZ L_r_1\nRRCF d,1\nBCF d,7\nBTFSC d,6\nBSF d,7\nADDLW 255\nGOTO L_r_0\n"
            "L_r_1:\n");
}

TEST(CodeGenShift, ConstantCountForms) {
  struct Case {
    const char *Name;
    bool Pic18;
    uint8_t Op;
    int32_t Type;
    int64_t Count;
    const char *Code;
  } cases[] = {
      {"longint shr 16", false, opShr, idtLongint, 16,
       "MOVF s+2,0\nMOVWF d\nMOVF s+3,0\nMOVWF d+1\nMOVLW 0\nBTFSC s+3,7\nMOVLW 255\nMOVWF d+2\nMOVWF d+3\n"},
      {"dword shr 16", false, opShr, idtDword, 16, "MOVF s+2,0\nMOVWF d\nMOVF s+3,0\nMOVWF d+1\nCLRF d+2\nCLRF d+3\n"},
      {"dword shr 16", true, opShr, idtDword, 16, "MOVFF s+2,d\nMOVFF s+3,d+1\nCLRF d+2\nCLRF d+3\n"},
      {"byte shl 8", false, opShl, idtByte, 8, "CLRF d,1\n"},
      {"byte shl 3", false, opShl, idtByte, 3,
       "MOVF s,0\nMOVWF d\nRLF d,1\nBCF d,0\nRLF d,1\nBCF d,0\nRLF d,1\nBCF d,0\n"},
      {"word shl 1", true, opShl, idtWord, 1, "MOVFF s,d\nMOVFF s+1,d+1\nRLCF d,1\nBCF d,0\nRLCF d+1,1\n"},
      {"short shr 9", false, opShr, idtShort, 9, "MOVLW 0\nBTFSC s,7\nMOVLW 255\nMOVWF d\n"},
      {"dword shl 24", true, opShl, idtDword, 24, "MOVFF s,d+3\nCLRF d\nCLRF d+1\nCLRF d+2\n"},
      {"integer shl 8", false, opShl, idtInteger, 8, "MOVF s,0\nMOVWF d+1\nCLRF d\n"},
      {"word shr 0", false, opShr, idtWord, 0, "MOVF s,0\nMOVWF d\nMOVF s+1,0\nMOVWF d+1\n"},
  };
  for (const Case &c : cases) {
    auto g = NewCodeGenerator(c.Pic18);
    TCodeGenFixture f;
    f.Op(f.Var("d", c.Type), c.Op, f.Var("s", c.Type), f.Lit(c.Count, *g), c.Type);
    TGenerated r = Generate(c.Pic18, f, g.get());
    EXPECT_EQ(r.Code, c.Code) << c.Name << " " << FamilyName(c.Pic18);
    EXPECT_EQ(r.Errors, 0);
  }
}

TEST(CodeGenShift, ShiftByZeroDropsAFollowingSelfAssignment) {
  auto g = NewCodeGenerator(false);
  TCodeGenFixture f;
  TIntermObj *d = f.Var("d", idtByte);
  f.Op(d, opShl, f.Var("s", idtByte), f.Lit(0, *g), idtByte);
  TinstMIR *self = f.Assign(d, d);
  self->Source1 = f.Var("d", idtByte);  // another object of the same name
  EXPECT_EQ(Generate(false, f, g.get()).Code, "MOVF s,0\nMOVWF d\n");
  EXPECT_EQ(self->Kind, mirDeadJump);
}

TEST(CodeGenShift, ConstantWithoutShortFormStillShifts) {
  // A constant count that folding never produces (5 on a short) must not
  // vanish: it runs the loop with the count as a literal.
  auto g = NewCodeGenerator(false);
  g->CurrentRoutineName = "r";
  TCodeGenFixture f;
  f.Op(f.Var("d", idtShort), opShr, f.Var("s", idtShort), f.Lit(5, *g), idtShort);
  EXPECT_EQ(Generate(false, f, g.get()).Code,
            "MOVF s,0\nMOVWF d\nMOVLW 5\nIORLW 0\nL_r_0:\nBTFSC STATUS,Z\nGOTO L_r_1\nRRF d,1\nBCF d,7\n"
            "BTFSC d,6\nBSF d,7\nADDLW 255\nGOTO L_r_0\nL_r_1:\n");
}

TEST(CodeGenShift, CountHeldInTheDestinationMovesFirst) {
  // x := y shl x: copying y into x would destroy the count.
  auto g = NewCodeGenerator(false);
  TIntermObj r;
  r.RoutineId = 0x3;  // STACK_0 and STACK_1 in use
  g->CurrentRoutine = &r;
  g->CurrentRoutineName = "r";
  TCodeGenFixture f;
  TIntermObj *x = f.Var("x", idtByte);
  f.Op(x, opShl, f.Var("y", idtByte), x, idtByte);
  std::string code = Generate(false, f, g.get()).Code;
  const std::string head = "MOVF x,0\nMOVWF STACK_2\nMOVF y,0\nMOVWF x\nMOVF STACK_2,0\n";
  EXPECT_EQ(code.substr(0, head.size()), head) << code;
  EXPECT_EQ(uint32_t(r.RoutineId), 0x7u);
}

// ---------------------------------------------------------------- count folding

TEST(CodeGenShift, FoldingPutsSmallCountsIntoTheShift) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    TCodeGenFixture f;
    TIntermObj *t = f.Temp("STACK_3", idtByte), *t2 = f.Temp("STACK_4", idtByte);
    TIntermObj *x = f.Var("x", idtByte);
    f.Assign(t, f.Lit(3, *g));
    TinstMIR *shift = f.Op(f.Var("d", idtByte), opShl, x, t, idtByte);
    f.Assign(t2, f.Lit(5, *g));
    f.Op(f.Var("e", idtByte), opShl, x, t2, idtByte);
    std::string code = Generate(pic18, f, g.get()).Code;
    EXPECT_TRUE(IsConstantOperand(shift->Source2));
    EXPECT_EQ(code.find("STACK_3"), std::string::npos) << code;
    EXPECT_NE(code.find("MOVLW 5\nMOVWF STACK_4\n"), std::string::npos) << code;
  }
}

TEST(CodeGenShift, FoldingKeepsCountsThatAreReadElsewhere) {
  auto g = NewCodeGenerator(false);
  TCodeGenFixture f;
  TIntermObj *r = f.Routine("r");
  TIntermObj *user = f.Var("_n", idtByte);             // a programmer's variable
  TIntermObj *shared = f.Temp("STACK_2", idtByte);     // a temporary read twice
  TIntermObj *x = f.Var("x", idtByte), *d = f.Var("d", idtByte);
  f.Begin(r);
  f.Assign(user, f.Lit(2, *g));
  f.Op(d, opShl, x, user, idtByte);
  f.Assign(shared, f.Lit(2, *g));
  f.Op(d, opShl, x, shared, idtByte);
  f.Op(d, opShr, x, shared, idtByte);
  // t := 5 shr n followed by x shl t: the copy of 5 inside the first shift
  // is no count assignment.
  TIntermObj *t = f.Temp("STACK_5", idtByte);
  f.Op(t, opShr, f.Lit(5, *g), f.Var("n", idtByte), idtByte);
  f.Op(d, opShl, x, t, idtByte);
  f.End(r);
  std::string code = Generate(false, f, g.get()).Code;
  EXPECT_NE(code.find("MOVLW 2\nMOVWF _n\n"), std::string::npos) << code;
  EXPECT_NE(code.find("MOVLW 2\nMOVWF STACK_2\n"), std::string::npos) << code;
  EXPECT_NE(code.find("MOVLW 5\nMOVWF STACK_5\n"), std::string::npos) << code;
}

// Every count that folding accepts is one that the shift expands: for each
// width, data type, destination size and count, the assignment folds exactly
// when ShiftCountFoldable says so, and the shift always emits code.
TEST(CodeGenShift, FoldedCountsAreAlwaysExpanded) {
  const int32_t sourceTypes[] = {idtByte, idtWord, idtDword, idtShort, idtInteger, idtLongint};
  const int32_t destTypes[] = {idtByte, idtWord, idtDword};
  int folded = 0, checked = 0;
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    TCodeGenFixture vars;
    std::map<int32_t, TIntermObj *> sources, dests;
    for (int32_t t : sourceTypes) sources[t] = vars.Var("s", t);
    for (int32_t t : destTypes) dests[t] = vars.Var("d", t);
    TIntermObj *t = vars.Temp("STACK_9", idtByte);
    std::map<int64_t, TIntermObj *> counts;
    for (int64_t c = -2; c <= 40; ++c) counts[c] = vars.Lit(c, *g);
    for (uint8_t op : {opShl, opShr})
      for (int32_t opType = 0; opType <= 5; ++opType)
        for (int32_t sourceType : sourceTypes)
          for (int32_t destType : destTypes)
            for (int64_t c = -2; c <= 40; ++c) {
              TCodeGenFixture f;
              f.Assign(t, counts[c]);
              TinstMIR *shift = f.Op(dests[destType], op, sources[sourceType], t, opType);
              const bool foldable = TNewVirtualMachine::ShiftCountFoldable(*shift, c);
              const int from = g->Records.Count();
              int32_t errors = g->Generate(f.Mir);
              std::string code = CodeText(g->Records, pic18, from);
              const bool wasFolded = code.find("STACK_9") == std::string::npos;
              const std::string where = std::string(FamilyName(pic18)) + " op " + std::to_string(op) + " type " +
                                        std::to_string(opType) + " " + std::to_string(sourceType) + "->" +
                                        std::to_string(destType) + " count " + std::to_string(c) + "\n" + code;
              ASSERT_EQ(errors, 0) << where;
              ASSERT_EQ(wasFolded, foldable) << where;
              ASSERT_FALSE(code.empty()) << where;
              if (foldable) {
                ASSERT_TRUE(IsConstantOperand(shift->Source2)) << where;
                ++folded;
              }
              ++checked;
            }
  }
  EXPECT_GT(folded, 500);
  EXPECT_EQ(checked, 2 * 2 * 6 * 6 * 3 * 43);
}

}  // namespace
