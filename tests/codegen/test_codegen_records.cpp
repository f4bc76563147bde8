// Golden tables of the code records per family: assembly lines, the PIC18
// move fusion, operand texts of addresses and parameter blocks, relative
// jumps, the routine frame and the interrupt frames. Each golden file holds
// the PIC16 table and the PIC18 table of the same program side by side.
#include <gtest/gtest.h>

#include <functional>

#include "CodeGenTestSupport.h"
#include "TestSupport.h"

namespace {

using TProgram = std::function<void(TCodeGenFixture &, TNewVirtualMachine &)>;

// Both families' records of one program, as one golden text.
std::string BothFamilies(const TProgram &program, const std::function<void(TNewVirtualMachine &)> &configure = {}) {
  std::string text;
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    if (configure) configure(*g);
    TCodeGenFixture f;
    program(f, *g);
    int errors = g->Generate(f.Mir);
    text += std::string("; ") + FamilyName(pic18) + ", errors " + std::to_string(errors) + "\n";
    text += RecordsText(g->Records, pic18);
  }
  return text;
}

TEST(CodeGenRecords, AsmLines) {
  auto program = [](TCodeGenFixture &f, TNewVirtualMachine &) {
    TIntermObj *r = f.Routine("main");
    r->RoutineId = 0;
    f.Begin(r);
    f.Line = 2;
    f.Text(mirAsmText, "MOVLW\t5 ; load five");
    f.Text(mirAsmText, "L1:");
    f.Text(mirAsmText, "L2 :", 1);           // an asm block's label line
    f.Text(mirAsmText, "L3: ", 1);           // trailing blank: an unknown mnemonic
    f.Text(mirAsmText, "   ; only a comment");
    f.Text(mirAsmText, "");
    f.Line = 3;
    f.Text(mirAsmText, "MOVWF STACK_4", 1);  // PIC16: flag 1 marks an unknown-to-the-table line
    f.Text(mirAsmText, "BSF STATUS , 5", 1 + 20);
    f.Text(mirAsmText, "GOTO $-1", 28);
    f.Line = 4;
    f.Text(mirAsmText, "MOVF\tx,0");         // compiler-made lines fuse on PIC18
    f.Text(mirAsmText, "MOVWF\ty");
    f.Line = 5;
    f.Text(mirAsmText, "MOVF A,0", 12);      // programmer's lines keep W: no fusion
    f.Text(mirAsmText, "MOVWF B", 13);
    f.Text(mirAsmText, "TBLRD*+", 70);
    f.End(r);
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "records_asm_lines.txt", BothFamilies(program)));
}

TEST(CodeGenRecords, MoveFusion) {
  std::string text;
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    const TFamilyOpcodes &o = g->Ops;
    g->EmitInstruction2(o.MOVF, "a", "0");
    g->EmitInstruction1(o.MOVWF, "b");  // fused on PIC18
    g->EmitInstruction2(o.MOVF, "c", "1");
    g->EmitInstruction1(o.MOVWF, "d");  // MOVF c,1 leaves W: no fusion
    g->EmitInstruction2(o.MOVF, "e", "0");
    g->EmitLabel("L_between");
    g->EmitInstruction1(o.MOVWF, "f");  // a label between: no fusion
    g->EmitInstruction2(o.MOVF, "g", "0");
    g->EmitInstruction1(o.MOVLW, "1");
    g->EmitInstruction1(o.MOVWF, "h");
    text += std::string("; ") + FamilyName(pic18) + "\n" + RecordsText(g->Records, pic18);
  }
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "records_move_fusion.txt", text));
}

// Addresses of RAM variables, routines with and without parameter blocks and
// code-memory tables, as initial values of locals, as assigned values, and
// through an indirect call.
TEST(CodeGenRecords, OperandTexts) {
  auto program = [](TCodeGenFixture &f, TNewVirtualMachine &g) {
    const bool pic18 = g.Ops.Pic18;
    TIntermObj *r = f.Routine("main");
    TIntermObj *proc = f.Routine("proc");
    proc->OperandClass = ocVariable;
    proc->Params.push_back(f.Var("FARG_proc", idtByte, 1, scParameter));
    TIntermObj *noArgs = f.Routine("noargs");
    noArgs->OperandClass = ocVariable;
    TIntermObj *v = f.Var("_v", idtWord);
    TIntermObj *table = f.Var("_tab", idtArray, 4);
    table->OperandClass = ocCodeConstant;
    table->TypeAttr[2] = mqConstant;
    auto address = [&](TIntermObj *target, int32_t size) {
      TIntermObj *a = f.Obj();
      a->OperandClass = ocLiteral;
      a->DataType = idtPointer;
      a->Size = size;
      a->Target = target;
      return a;
    };
    auto element = [&](int32_t type, int64_t value) {
      TIntermObj *e = f.Lit(value, g);
      e->DataType = type;
      e->Size = SizeOfType(type);
      return e;
    };
    // Locals with initial values: bytes, a clear, and address pieces.
    TIntermObj *bytes = f.Var("_main_local_b", idtArray, 3, scLocal);
    bytes->Members = {element(idtByte, 3), element(idtByte, 4), element(idtByte, 5)};
    TIntermObj *mixed = f.Var("_main_local_m", idtArray, 9, scLocal);
    TIntermObj *unset = f.Obj();
    unset->Size = 2;
    mixed->Members = {unset, element(idtInteger, -2), address(v, 2), address(table, 3)};
    TIntermObj *procPtr = f.Var("_main_local_pp", idtPointer, pic18 ? 5 : 4, scLocal);
    procPtr->Members = {address(proc, pic18 ? 5 : 4)};
    TIntermObj *plainPtr = f.Var("_main_local_np", idtPointer, pic18 ? 5 : 4, scLocal);
    plainPtr->Members = {address(noArgs, pic18 ? 5 : 4)};
    r->Locals = {bytes, mixed, procPtr, plainPtr};
    f.Begin(r);
    f.Line = 7;
    // p := @v; q := @proc (a routine pointer of 4 or 5 bytes).
    f.Assign(f.Var("_p", idtPointer, 2), address(v, 2));
    f.Assign(f.Var("_q", idtPointer, pic18 ? 5 : 4), address(proc, pic18 ? 5 : 4));
    f.Assign(f.Var("_t", idtPointer, 3), address(table, 3));
    // Indirect call through the routine pointer _q.
    TIntermObj *callee = f.Obj();
    callee->LinkName = "indirect";
    callee->Index = f.Var("_q", idtPointer, pic18 ? 5 : 4);
    f.Call(callee);
    f.Text(mirGoto, "$+2");
    f.End(r);
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "records_operand_texts.txt", BothFamilies(program)));
}

// Two source files, referenced globals, line markers, labels, returns,
// calls, gosub, and the ends of main and of an ordinary routine.
TEST(CodeGenRecords, RoutineFrame) {
  TStringList files;
  files.Add("prog.zeul");
  files.Add("inc.zeul");
  auto program = [](TCodeGenFixture &f, TNewVirtualMachine &g) {
    TIntermObj *foo = f.Routine("Foo");
    TIntermObj *global = f.Var("_g", idtByte);
    global->FileName = "prog.zeul";
    TIntermObj *qualified = f.Var("lib_k", idtByte);
    qualified->OperandClass = ocLiteral;
    qualified->SourceName = "k";
    qualified->TypeAttr[5] = lnQualifiedGlobal;
    qualified->FileName = "/some/folder/lib.zeul";
    foo->SavedContext.AddObject(global->LinkName, global);
    foo->SavedContext.AddObject(qualified->LinkName, qualified);
    f.Line = 10;
    f.Begin(foo);
    f.Line = 11;
    f.Assign(global, f.Lit(0, g));
    f.Assign(global, global);  // onto itself: no record
    f.Text(mirLabel, "unit_L_1");
    f.Line = 0;  // no position: no marker
    f.Text(mirGoto, "unit_L_1");
    f.File = 1;
    f.Line = 11;  // same line, other file: a marker
    f.Add(mirReturn);
    f.File = 0;
    f.Line = 12;
    f.Add(mirReturn);  // directly before the end: the end returns
    f.End(foo);
    TIntermObj *main = f.Routine("main");
    f.Line = 20;
    f.Begin(main);
    f.Line = 21;
    f.Call(foo);
    f.Text(mirGosub, "unit_L_2");
    f.Add(mirReturn);
    f.Add(mirNop);
    f.End(main);
  };
  auto configure = [&](TNewVirtualMachine &g) { g.SourceFiles = &files; };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "records_routine_frame.txt", BothFamilies(program, configure)));
}

// The interrupt routines: normal, in-circuit-debugger and without context
// saving; a return in the middle; "Interrupt" in any letter case.
TEST(CodeGenRecords, InterruptFrames) {
  auto program = [](TCodeGenFixture &f, TNewVirtualMachine &g) {
    TIntermObj *irq = f.Routine("Interrupt");
    irq->Locals = {f.Var("?saveFSR", idtByte, 1, scLocal), f.Var("?saveSTATUS", idtByte, 1, scLocal),
                   f.Var("?savePCLATH", idtByte, 1, scLocal)};
    f.Line = 30;
    f.Begin(irq);
    f.Line = 31;
    f.Add(mirReturn);
    f.Assign(f.Var("_flag", idtByte), f.Lit(1, g));
    f.End(irq);
    TIntermObj *low = f.Routine("interrupt_low");
    f.Line = 40;
    f.Begin(low);
    f.Line = 41;
    f.Add(mirReturn);
    f.Assign(f.Var("_flag", idtByte), f.Lit(2, g));
    f.End(low);
  };
  std::string text = "; ---- normal build\n" + BothFamilies(program);
  text += "; ---- in-circuit-debugger build\n" + BothFamilies(program, [](TNewVirtualMachine &g) { g.IcdBuild = 1; });
  text += "; ---- context saving disabled\n" +
          BothFamilies(program, [](TNewVirtualMachine &g) { g.ContextSavingDisabled = 1; });
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "records_interrupt_frames.txt", text));
}

TEST(CodeGenRecords, InterruptWithoutContextCellsIsAnError) {
  auto g = NewCodeGenerator(false);
  TCodeGenFixture f;
  TIntermObj *irq = f.Routine("interrupt");
  f.Begin(irq);
  f.End(irq);
  EXPECT_EQ(g->Generate(f.Mir), 2);  // prologue and epilogue
  EXPECT_EQ(g->Errors[0].Text, "the interrupt routine lacks its context-save variables");
}

}  // namespace
