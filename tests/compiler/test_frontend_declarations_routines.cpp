// Routines, parameters, calls and symbol look-up: golden MIR and message
// tables for both families, argument blocks, interrupt context-save
// variables, the auxiliary routines, nested calls and the look-up order.
#include <gtest/gtest.h>

#include <algorithm>

#include "FrontEndHarness.h"
#include "TestSupport.h"
#include "platform/StrUtils.h"
#include "compiler/unIntermObj.h"

using frontend::CompileSnippet, frontend::Pic16, frontend::Pic18, frontend::ProgramText, frontend::TFrontEnd,
    frontend::TFrontEndMessage, frontend::TFrontEndResult, frontend::TSnippetCase;

namespace {

// Walks the compiler's routine list in order and returns the first match by SameText, so the case
// of Name does not matter. The result is nullptr when no routine matches, and callers must assert
// on it before using it.
TFunction *RoutineOfName(TFrontEnd &F, const std::string &Name) {
  for (TFunction *r : *F.C->Routines)
    if (SameText(r->Name, Name)) return r;
  return nullptr;
}

// Keeps the order of the list and any duplicates, so comparing the result with a literal vector
// checks the sequence of the call edges as well as which routines are there.
std::vector<std::string> NamesOf(const std::vector<TFunction *> &Routines) {
  std::vector<std::string> names;
  for (const TFunction *r : Routines) names.push_back(r->Name);
  return names;
}

}  // namespace

// The cases mix programs that compile with programs that are refused, because the golden text
// holds the messages as well as the MIR. All cases go into one stored file, so adding a case or
// changing its program means updating that file too.
TEST(FrontEndRoutines, RoutinesGoldenTable) {
  std::vector<TSnippetCase> cases = {
      {"argument block offsets",
       ProgramText("var w: word;\nprocedure P(a, b: byte; var c: word);\nbegin\n  c := a;\nend;", "P(1, 2, w);")},
      {"function assigns to its own name",
       ProgramText("var x: byte;\nfunction Twice(n: byte): byte;\nbegin\n  Twice := n + n;\nend;", "x := Twice(3);")},
      {"nested calls as arguments",
       ProgramText("var x: byte;\nfunction Q(n: byte): byte;\nbegin\n  Q := n;\nend;\nfunction R(n: byte): byte;\nbegin\n  "
                   "R := n;\nend;\nprocedure P(a, b: byte);\nbegin\n  x := a;\nend;",
                   "P(Q(1), R(2));")},
      {"call without arguments, with and without parentheses",
       ProgramText("procedure p;\nbegin\nend;", "p;\np();")},
      {"routine with a fixed start address", ProgramText("procedure p;\norg $200;\nbegin\nend;", "p;")},
      {"routine address that is not a constant", ProgramText("var a: byte;\nprocedure p;\norg a;\nbegin\nend;", "")},
      {"routine named like a global variable", ProgramText("var x: byte;\nprocedure x;\nbegin\nend;", "")},
      {"routine declared twice", ProgramText("procedure p;\nbegin\nend;\nprocedure P;\nbegin\nend;", "")},
      {"routine named like a device register", ProgramText("procedure PORTB;\nbegin\nend;", "")},
      {"interrupt routine", ProgramText("var x: byte;\nprocedure interrupt;\nbegin\n  x := 1;\nend;", "")},
      {"low-priority interrupt routine", ProgramText("procedure Interrupt_Low;\nbegin\nend;", "")},
      {"constant parameter of a pointer type", ProgramText("procedure p(const s: ^byte);\nbegin\nend;", "")},
      {"constant parameter of a simple type", ProgramText("procedure p(const n: byte);\nbegin\nend;", "")},
      {"constant parameter by reference", ProgramText("procedure p(var const n: byte);\nbegin\nend;", "")},
      {"pointer parameter by reference", ProgramText("procedure p(var q: ^byte);\nbegin\nend;", "")},
      {"array parameter by value", ProgramText("procedure p(a: array[4] of byte);\nbegin\nend;", "")},
      {"array parameter by reference",
       ProgramText("var buf: array[4] of byte;\nprocedure p(var a: array[4] of byte);\nbegin\n  a[1] := 2;\nend;",
                   "p(buf);")},
      {"parameter of an unknown type", ProgramText("procedure p(n: nothing);\nbegin\nend;", "")},
      {"function of an unknown result type", ProgramText("function fu: nothing;\nbegin\nend;", "")},
      {"too few arguments", ProgramText("procedure p(a, b: byte);\nbegin\nend;", "p(1);")},
      {"argument that gives no value", ProgramText("procedure p(a: byte);\nbegin\nend;", "p(nothing);")},
      {"literal for a by-reference parameter", ProgramText("procedure p(var a: byte);\nbegin\nend;", "p(1);")},
      {"function with a record result",
       ProgramText("type r = record\n  a, b: byte;\nend;\nfunction fr: r;\nbegin\n  fr.b := 1;\nend;", "")},
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_decl_routines.txt", GoldenTableText(cases)));
}

// Compiles one procedure with by-value and by-reference parameters and checks where each lands in
// the argument block. The two families lay out the same heading differently, because an address
// does not have the same size on both.
TEST(FrontEndRoutines, ParameterOrdinalsAndArgumentBlock) {
  for (const char *device : {Pic16, Pic18}) {
    TFrontEnd f(device);
    // The parameters are laid end to end in the order written: a takes offset 0, b offset 1 and c
    // starts at offset 2. The offset of d therefore depends on how many bytes c needs.
    TFrontEndResult r = f.Compile(
        ProgramText("var w: word;\nprocedure P(a, b: byte; var c: word; d: byte);\nbegin\n  c := a;\nend;", "P(1, 2, w, 4);"));
    ASSERT_EQ(r.ErrorCount, 0) << r.Text();
    TFunction *p = RoutineOfName(f, "P");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->ParamCount(), 4);
    // The device is a plain character pointer, so one side is made a std::string to compare the
    // text and not the addresses.
    const bool pic18 = std::string(device) == Pic18;
    struct Expected {
      const char *Name;
      int32_t Ordinal;
      std::string LinkName;
      // 1 marks a parameter whose slot holds the address of the argument. That is why c, although
      // a word, takes a single byte of the block on PIC16.
      uint8_t Indirect;
    } expected[] = {
        {"a", 0, "FARG_P", 0},
        {"b", 1, "FARG_P+1", 0},
        {"c", 2, "FARG_P+2", 1},
        {"d", 3, pic18 ? "FARG_P+4" : "FARG_P+3", 0},  // c holds an address: 2 bytes on PIC18, 1 on PIC16
    };
    int i = 0;
    // The routine's list can hold symbols other than parameters, so the loop filters by scope.
    // Only parameters advance i, which keeps it in step with the expected table.
    for (TVariable *v : p->Variables) {
      if (v->Scope != vsParameter) continue;
      // Stops before a surplus parameter could index past the four expected entries.
      ASSERT_LT(i, 4);
      EXPECT_EQ(v->Name, expected[i].Name);
      EXPECT_EQ(v->ParamIndex, expected[i].Ordinal) << v->Name;
      // The first parameter has the bare block name without an offset, and later ones add their
      // byte offset, as in FARG_P+1. The offset counts bytes while ParamIndex counts parameters:
      // on PIC18, d has ordinal 3 but offset 4.
      EXPECT_EQ(v->LinkName, expected[i].LinkName) << device << " " << v->Name;
      EXPECT_EQ(v->Indirect, expected[i].Indirect) << v->Name;
      ++i;
    }
    // The operand is the form in which calls refer to the routine. Its link name is lower case
    // with an underscore in front, "_p", while SourceName keeps the spelling of the declaration,
    // "P".
    TIntermObj *op = f.C->RoutineOperand(p);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->IsRoutine, 1);
    EXPECT_EQ(op->LinkName, "_p");
    EXPECT_EQ(op->SourceName, "P");
    EXPECT_EQ(op->Params.size(), 4u);
    // Asking again must give the same object, not an equal copy, since the test compares pointers.
    // A null routine is a permitted argument and gives a null operand.
    EXPECT_EQ(f.C->RoutineOperand(p), op) << "one operand per routine";
    EXPECT_EQ(f.C->RoutineOperand(nullptr), nullptr);
  }
}

// Covers three kinds of routine in one program: a procedure at a fixed address without a result, a
// function with a simple result and a function with a record result.
TEST(FrontEndRoutines, FixedStartAddressAndResult) {
  TFrontEnd f(Pic18);
  TFrontEndResult r = f.Compile(ProgramText(
      "type rec = record\n  a, b: byte;\nend;\nprocedure p;\norg $200;\nbegin\nend;\nfunction c: char;\nbegin\n  c := 1;\nend;\n"
      "function g: rec;\nbegin\n  g.a := 1;\nend;",
      "p;"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  TFunction *p = RoutineOfName(f, "p");
  ASSERT_NE(p, nullptr);
  // The address given by org must reach both the routine and its operand, as the two hold separate
  // FixedAddress fields.
  EXPECT_EQ(p->FixedAddress, 0x200);
  EXPECT_EQ(f.C->RoutineOperand(p)->FixedAddress, 0x200);
  // A procedure gets no result variable at all, so code that handles any routine has to allow for
  // nullptr here.
  EXPECT_EQ(p->ResultVariable, nullptr);
  TFunction *c = RoutineOfName(f, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ResultType, f.C->ByteType) << "a char result becomes byte";
  ASSERT_NE(c->ResultVariable, nullptr);
  // The result is an ordinary variable named after the routine: underscore, routine name, then
  // "_local_result". The flag IsResult tells it from a local declared in the source.
  EXPECT_EQ(c->ResultVariable->LinkName, "_c_local_result");
  EXPECT_EQ(c->ResultVariable->IsResult, 1);
  EXPECT_EQ(c->ResultVariable->Indirect, 0);
  TFunction *g = RoutineOfName(f, "g");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ResultVariable->Indirect, 1) << "a structured result is passed by address";
  EXPECT_EQ(g->ResultTypeName, "rec");
  TIntermObj *op = f.C->RoutineOperand(g);
  // The operand of the function carries the operand of its result. That operand also stands in
  // Locals, where it is the only entry because g declares no locals of its own.
  ASSERT_NE(op->ResultOperand, nullptr);
  EXPECT_EQ(op->ResultOperand->LinkName, "_g_local_result");
  ASSERT_EQ(op->Locals.size(), 1u);
  EXPECT_EQ(op->Locals[0], op->ResultOperand);
}

// Arguments live in fixed blocks, so the order of calls and stores matters. Here P takes the
// results of two other calls, and the test checks the auxiliary routine, the call graph and the
// generated text for the same order.
TEST(FrontEndRoutines, NestedCallsRunBeforeAnyArgumentIsStored) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText(
      "var x: byte;\nfunction Q(n: byte): byte;\nbegin\n  Q := n;\nend;\nfunction R(n: byte): byte;\nbegin\n  R := n;\nend;\n"
      "procedure P(a, b: byte);\nbegin\n  x := a;\nend;",
      "P(Q(1), R(2));"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  TFunction *p = RoutineOfName(f, "P");
  ASSERT_NE(p, nullptr);
  // The last auxiliary routine is still current once compilation has ended, which lets the test
  // inspect it here.
  ASSERT_NE(f.C->CurrentAuxRoutine, nullptr);
  TFunction *aux = f.C->CurrentAuxRoutine;
  // Numbering starts at 0: Q, R and P give three auxiliary routines, so the last one carries 2 in
  // its name while the counter further down stands at 3.
  EXPECT_EQ(aux->Name, "?F2_test.zeul") << "the auxiliary routine of the last declared routine";
  EXPECT_EQ(aux->LinkName, aux->Name);
  // The routines called in the arguments return before P's arguments are
  // stored: they need no data apart from P's, and no edge leads from P to
  // them.
  EXPECT_TRUE(aux->Calls.empty());
  EXPECT_TRUE(p->Calls.empty());
  EXPECT_EQ(f.C->AuxRoutines.Count(), 3);
  EXPECT_EQ(f.C->AuxRoutineCounter, 3);
  // The main routine's edges follow the order in which the calls are completed. P is written first
  // in P(Q(1), R(2)) but comes last, after both routines in its arguments.
  EXPECT_EQ(NamesOf(f.C->MainRoutine->Calls), (std::vector<std::string>{"Q", "R", "P"}));

  // In the main body Q and R are called, in the order written, before the
  // store into FARG_P; the arguments are stored in order.
  std::string body = r.Mir.substr(r.Mir.find("main:"));
  // The search runs in the text from the main label onwards, so code of the routines listed before
  // it cannot supply a match.
  size_t callR = body.find("CALL _r");
  size_t callQ = body.find("CALL _q");
  // The space after FARG_P matters: without it the pattern would also match the store into
  // FARG_P+1.
  size_t storeA = body.find("\tFARG_P [1] <-");
  size_t storeB = body.find("\tFARG_P+1 [1] <-");
  // A text that is not found gives npos, the largest size_t, which would compare as coming after
  // everything else. These asserts report a missing call or store as such before the order is
  // compared.
  ASSERT_NE(callR, std::string::npos) << body;
  ASSERT_NE(storeA, std::string::npos) << body;
  EXPECT_LT(callQ, callR) << body;
  EXPECT_LT(callR, storeA) << body;
  EXPECT_LT(storeA, storeB) << body;
  EXPECT_LT(storeB, body.find("CALL _p")) << body;
}

// A nested routine has no access to the locals, parameters and result of
// the routines around it: naming one is an error that names it and its
// routine, whether a global of that name exists (it would otherwise take
// the global's place silently) or not; read or written, one or two levels
// down. The enclosing function's name given a value is its result, named
// so; called, it is a call. The nested routine's own variables, a
// sibling's declarations and the globals stay visible.
TEST(FrontEndRoutines, NestedRoutineCannotUseTheLocalsAroundIt) {
  // One row describes a whole program: Declarations goes in front of the main block and Body
  // inside it. Expected decides whether the program must compile or must be refused.
  struct TCase {
    const char *Name, *Declarations, *Body;
    const char *Expected;  // the first error's text; nullptr: compiles
    int Line;
  };
  // Refused and accepted rows stand side by side to fix the limits of the rule. Assigning to Outer
  // inside Inner is refused, for example, while calling Outer from the same place compiles.
  const TCase cases[] = {
      {"written, a global of that name exists",
       "var acc: byte;\nfunction Outer(n: byte): byte;\nvar acc: byte;\n  procedure Inner;\n  begin\n    acc := n;\n"
       "  end;\nbegin\n  Inner;\n  Outer := acc;\nend;",
       "acc := Outer(116);",
       "Local variable 'acc' of the enclosing routine 'Outer' cannot be used in a nested routine", 6},
      {"read, no global of that name",
       "var x: byte;\nprocedure Outer;\nvar count: byte;\n  procedure Inner;\n  begin\n    x := count + 1;\n"
       "  end;\nbegin\n  count := 0;\n  Inner;\nend;",
       "Outer;", "Local variable 'count' of the enclosing routine 'Outer' cannot be used in a nested routine", 6},
      {"a parameter two levels up",
       "var x: byte;\nprocedure Outer(p: byte);\n  procedure Middle;\n    procedure Inner;\n    begin\n      x := p;\n"
       "    end;\n  begin\n    Inner;\n  end;\nbegin\n  Middle;\nend;",
       "Outer(1);", "Local variable 'p' of the enclosing routine 'Outer' cannot be used in a nested routine", 6},
      {"the nested routine's own local of that name",
       "var acc: byte;\nprocedure Outer;\nvar acc: byte;\n  procedure Inner;\n  var acc: byte;\n  begin\n"
       "    acc := 1;\n    PORTB := acc;\n  end;\nbegin\n  acc := 2;\n  Inner;\n  PORTB := acc;\nend;",
       "Outer;", nullptr, 0},
      {"a global used by a nested routine",
       "var g: byte;\nprocedure Outer;\n  procedure Inner;\n  begin\n    g := 3;\n  end;\nbegin\n  Inner;\nend;",
       "Outer;", nullptr, 0},
      {"the enclosing function's name given a value: its result",
       "var x: byte;\nfunction Outer(n: byte): byte;\n  procedure Inner;\n  begin\n    x := 1;\n    Outer := 3;\n"
       "  end;\nbegin\n  Inner;\n  Outer := n;\nend;",
       "x := Outer(1);", "Local variable 'result' of the enclosing routine 'Outer' cannot be used in a nested routine",
       6},
      {"the enclosing function's own result",
       "var x: byte;\nfunction Outer(n: byte): byte;\n  procedure Inner;\n  begin\n    result := 3;\n  end;\n"
       "begin\n  Inner;\n  result := n;\nend;",
       "x := Outer(1);", "Local variable 'result' of the enclosing routine 'Outer' cannot be used in a nested routine",
       5},
      {"the enclosing function called, in an expression and as a statement",
       "var x: byte;\nfunction Outer(n: byte): byte;\n  procedure Inner;\n  begin\n    x := Outer(3);\n"
       "    Outer(4);\n  end;\nbegin\n  Inner;\n  Outer := n;\nend;",
       "x := Outer(1);", nullptr, 0},
      {"a local of a routine declared beside",
       "var acc: byte;\nprocedure First;\nvar acc: byte;\nbegin\n  acc := 1;\n  PORTB := acc;\nend;\n"
       "procedure Second;\nbegin\n  acc := 2;\nend;",
       "First;\nSecond;", nullptr, 0},
  };
  // Both families run the same rows with the same expected texts, so the rule must not depend on
  // the device.
  for (const char *device : {Pic16, Pic18})
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(device) + ": " + c.Name);
      TFrontEndResult r = CompileSnippet(ProgramText(c.Declarations, c.Body), device);
      // Rows that compile have no error to look at, so they end here, before First() is asked for
      // one.
      if (!c.Expected) {
        EXPECT_EQ(r.ErrorCount, 0) << r.MessagesText();
        continue;
      }
      // Only the first error is compared, because a line can break the rule more than once: in
      // "acc := n" both acc and n belong to Outer, and the message about acc must come first.
      const TFrontEndMessage *e = r.First();
      ASSERT_NE(e, nullptr) << r.Text();
      // One message number serves for locals, parameters and results alike. The text tells them
      // apart by the variable's name.
      EXPECT_EQ(e->Number, 55);
      EXPECT_EQ(e->Text, c.Expected);
      EXPECT_EQ(e->Line, c.Line + 1) << "the line of the name (the program heading is line 1)";
    }
}

// An interrupt routine gets variables for saving registers although its source declares none.
// Which ones depends on both the device and the routine's name, so each row gives a pair of them.
TEST(FrontEndRoutines, InterruptContextSaveVariables) {
  struct Case {
    const char *Device;
    const char *Routine;
    std::vector<std::string> Saved;
    // Runs parallel to Saved: 1 means the variable at that index has global scope, 0 local. For
    // interrupt_low on PIC18 this makes the FSR2 and BSR variables local and the other four
    // global.
    std::vector<uint8_t> Global;  // in creation order
  } cases[] = {
      {Pic16, "Interrupt", {"?saveFSR", "?saveSTATUS", "?savePCLATH"}, {0, 0, 0}},
      {Pic18, "interrupt", {"?saveFSR0", "?saveFSR1", "?saveFSR2"}, {1, 1, 1}},
      {Pic18,
       "interrupt_low",
       {"?Low_saveFSR0", "?Low_saveFSR1", "?Low_saveFSR2", "?Low_saveBSR", "?Low_saveSTATUS", "?Low_saveWREG"},
       {1, 1, 0, 0, 1, 1}},
      {Pic16, "interrupt_low", {}, {}},
  };
  for (const Case &c : cases) {
    // Each row gets its own front end, so variables created for one interrupt routine cannot show
    // up in the next row.
    TFrontEnd f(c.Device);
    TFrontEndResult r = f.Compile(ProgramText(std::string("procedure ") + c.Routine + ";\nbegin\nend;", ""));
    ASSERT_EQ(r.ErrorCount, 0) << r.Text();
    // The row's own spelling is used both to declare the routine and to find it, so the mixed
    // spellings also check that the name is recognised as an interrupt in either case.
    TFunction *routine = RoutineOfName(f, c.Routine);
    ASSERT_NE(routine, nullptr);
    std::vector<std::string> saved = routine->SavedContext.ToVector();
    EXPECT_EQ(saved, c.Saved) << c.Device << " " << c.Routine;
    // The bodies are empty and declare nothing, so the save variables must be the whole list. An
    // equal size also makes the indexing in the loop below valid.
    ASSERT_EQ(routine->Variables.size(), c.Global.size());
    for (size_t i = 0; i < c.Global.size(); ++i) {
      TVariable *v = routine->Variables[i];
      EXPECT_EQ(v->Scope, c.Global[i] ? vsGlobal : vsLocal) << v->Name;
      // Save variables keep their plain name as link name, even those with local scope. Ordinary
      // locals have the routine's name worked in, as in "_fn_local_y".
      EXPECT_EQ(v->LinkName, v->Name);
      EXPECT_EQ(v->Used, 1) << v->Name << ": referenced, at the latest by the body's context-save look-up";
      // On PIC18 the FSR registers are wider than a byte and need a word: "?Low_saveFSR2" is a
      // word, "?Low_saveBSR" a byte. On PIC16 every save variable is a byte, "?saveFSR" included.
      EXPECT_EQ(v->VarType, (v->Name.find("FSR") != std::string::npos && std::string(c.Device) == Pic18)
                                ? f.C->WordType
                                : f.C->ByteType)
          << v->Name;
    }
    // The body hands the names with their operands to the routine operand.
    TIntermObj *op = f.C->RoutineOperand(routine);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->SavedContext.ToVector(), c.Saved);
    // The list pairs each name with an object, and the operand must sit there for each name. For
    // interrupt_low on PIC16 the list is empty and the loop does not run.
    for (int i = 0; i < op->SavedContext.Count(); ++i) EXPECT_NE(op->SavedContext.Objects(i), nullptr);
  }
}

// Only the hardware enters an interrupt routine: a heading with parameters
// or a result, and a call, are refused alike on both families (on PIC16
// "interrupt_low" is an ordinary routine).
TEST(FrontEndRoutines, InterruptRoutinesTakeNoArgumentsAndAreNotCalled) {
  // Number selects the kind of row: 0 for a program that compiles, otherwise the number of the
  // first error, with its text and line beside it.
  struct TCase {
    const char *Name, *Declarations, *Body;
    int Number;            // the first error; 0: compiles
    const char *Expected;  // its text
    int Line;              // of the declarations (the program heading is line 1)
    // The default lets most rows leave this out. The two rows that set it to false both concern
    // interrupt_low and must compile on PIC16 with parameter and call as written.
    bool Pic16Too = true;  // the case applies to PIC16 as well
  };
  // Empty parentheses count as no parameters and are accepted. A refused call is quoted as it was
  // written, so "Interrupt()" appears with its capital although the declaration is in lower case.
  const TCase cases[] = {
      {"a parameter", "var x: byte;\nprocedure interrupt(a: byte);\nbegin\n  x := a;\nend;", "", 10,
       "Too many parameters", 2},
      {"a by-reference parameter", "procedure Interrupt(var a: byte);\nbegin\nend;", "", 10, "Too many parameters", 1},
      {"empty parentheses", "var x: byte;\nprocedure interrupt();\nbegin\n  x := 1;\nend;", "", 0, "", 0},
      {"a result", "function interrupt: byte;\nbegin\n  result := 1;\nend;", "", 4,
       "Syntax error: Expected 'procedure' but 'function' found", 1},
      {"a call from the main block", "var x: byte;\nprocedure interrupt;\nbegin\n  x := 1;\nend;", "interrupt;", 8,
       "Invalid command 'interrupt'", 7},
      {"a call from a routine", "procedure interrupt;\nbegin\nend;\nprocedure p;\nbegin\n  Interrupt();\nend;", "p;",
       8, "Invalid command 'Interrupt'", 6},
      {"the low-priority routine with a parameter", "procedure interrupt_low(a: byte);\nbegin\nend;", "", 10,
       "Too many parameters", 1, false},
      {"a call of the low-priority routine", "procedure interrupt_low;\nbegin\nend;", "interrupt_low;", 8,
       "Invalid command 'interrupt_low'", 5, false},
  };
  for (const char *device : {Pic16, Pic18})
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(device) + ": " + c.Name);
      TFrontEndResult r = CompileSnippet(ProgramText(c.Declarations, c.Body), device);
      // Two ways lead to "must compile": the row says so, or it is a PIC18-only refusal running on
      // PIC16. The error fields of such a row are then not read.
      if (c.Number == 0 || (device == std::string(Pic16) && !c.Pic16Too)) {
        EXPECT_EQ(r.ErrorCount, 0) << r.MessagesText();
        continue;
      }
      const TFrontEndMessage *e = r.First();
      ASSERT_NE(e, nullptr) << r.Text();
      EXPECT_EQ(e->Number, c.Number);
      EXPECT_EQ(e->Text, c.Expected);
      EXPECT_EQ(e->Line, c.Line + 1);
    }
}

// Sets up symbols of a library unit by hand, compiles a program with clashing names, then asks the
// look-up methods directly. The names are chosen so that a wrong order would return a different
// symbol.
TEST(FrontEndRoutines, LookupOrder) {
  TFrontEnd f(Pic16);
  // A library unit's globals as the uses clause registers them.
  auto *lib = new TVariable;
  // The file name ties the variable to its unit. It matches the entry "lib" added to LibraryUnits
  // below, which has no extension.
  lib->SetFile("lib.zeul");
  lib->Scope = vsGlobal;
  lib->Name = "counter";
  lib->LinkName = "lib_counter";
  lib->Qualified = 1;  // declared after implementation: hidden from other units
  // A library global is registered in two places: the list of variables, and GlobalNames under its
  // link name. The public variable below gets the same treatment, so the two differ only in
  // visibility.
  f.Store->Variables.Add(lib);
  f.Store->GlobalNames.AddObject(lib->LinkName, lib);
  auto *pub = new TVariable;
  pub->SetFile("lib.zeul");
  pub->Scope = vsGlobal;
  pub->Name = "total";
  // A public global has an underscore in front of its name, whereas the hidden one above carries
  // its unit's name as prefix.
  pub->LinkName = "_total";
  f.Store->Variables.Add(pub);
  f.Store->GlobalNames.AddObject(pub->LinkName, pub);
  f.Store->LibraryUnits.Add("lib");

  // The name x is both a global and a parameter of Fn, and hidden is declared after implementation
  // in the program itself. The library symbols must already be registered when this runs.
  TFrontEndResult r = f.Compile(
      ProgramText("var x: byte;\nimplementation\nvar hidden: byte;\nfunction Fn(x: byte): byte;\nvar y: byte;\nbegin\n  "
                  "Fn := x;\nend;",
                  "x := 1;"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  TPascalCompiler &c = *f.C;
  TFunction *fn = RoutineOfName(f, "Fn");
  ASSERT_NE(fn, nullptr);
  // Look-ups start from the current routine, so setting it by hand makes the calls below behave as
  // if they stood inside Fn.
  c.CurrentRoutine = fn;
  // Both a parameter and a global match, and the case differs from the declaration. The parameter
  // must win.
  TVariable *param = c.FindLocal("X");
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->Scope, vsParameter) << "the routine's own symbols first";
  EXPECT_EQ(param->LinkName, "FARG_Fn");
  EXPECT_EQ(c.FindLocal("fn"), fn->ResultVariable) << "the function's own name is its result";
  EXPECT_EQ(c.FindLocal("_fn_local_y")->Name, "y") << "by link name";
  // Declared after implementation, so its link name carries the unit name "test". It is still
  // found, because the look-up comes from the same unit; counter, hidden in another unit, is not.
  EXPECT_EQ(c.FindLocal("hidden")->LinkName, "test_hidden");
  TVariable *byUnitName = c.FindLocal("HIDDEN");
  EXPECT_EQ(byUnitName, c.FindLocal("hidden"));
  EXPECT_EQ(c.FindLocal("PORTB")->FixedAddress, 0x06) << "device registers by name";
  EXPECT_EQ(c.FindLocal("total"), pub) << "a library global through its unit";
  // The program text does not mention total, so the mark belongs to the look-up: finding a symbol
  // is not free of side effects.
  EXPECT_EQ(pub->Used, 1);
  EXPECT_EQ(c.FindLocal("counter"), nullptr) << "declared after implementation in its unit";
  EXPECT_EQ(c.FindLocal("nothing"), nullptr);

  // FindVariable is asked for link names here, not source names. Hiding holds in this form too:
  // the exact link name "lib_counter" finds nothing.
  EXPECT_EQ(c.FindVariable("_fn_local_y")->Name, "y");
  EXPECT_EQ(c.FindVariable("_total"), pub);
  EXPECT_EQ(c.FindVariable("lib_counter"), nullptr);
  EXPECT_EQ(c.FindRoutine("FN"), fn);
  // A routine the program does not declare is taken from the store, and both look-ups, by name and
  // by link name, must return that same object.
  EXPECT_EQ(c.FindRoutine("strcat2"), f.Store->FindProcedure("strcat2"));
  EXPECT_EQ(c.FindRoutineByLinkName("_FN"), fn);
  EXPECT_EQ(c.FindRoutineByLinkName("_strcat2"), f.Store->FindProcedure("strcat2"));
  EXPECT_EQ(c.ResultVariableOf(fn), fn->ResultVariable);
  EXPECT_EQ(c.ResultVariableOf(nullptr), nullptr);
  c.CurrentRoutine = nullptr;
  // Without a current routine FindLocal finds nothing, not even the global x. This check stands
  // last because the ones above need the routine set.
  EXPECT_EQ(c.FindLocal("x"), nullptr);
}
