// Designators and bit access: golden MIR and messages for both families.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"
#include "TestSupport.h"

using frontend::Pic16, frontend::ProgramText, frontend::TFrontEnd, frontend::TFrontEndResult, frontend::TSnippetCase;

namespace {

const char *const Constant = "const k: array[0..3] of byte = (10, 20, 30, 40);\n";
// The lower bound 1 of a separates index from offset: a[1] is at offset 0 and a[2] at byte 2, one
// word further on, while a[5] is past the end. There is no line break after the last declaration,
// so text appended here would continue that line.
const char *const DesignatorVars =
    "var b, i: byte; w: word; x: longint; a: array[1..4] of word; p: ^byte;\n"
    "  q: ^word; rec: record f: byte; g: word; h: byte; end; buf: string[10];";

// More is put in front of the variables, unlike in a helper that appends routines: it holds
// constant, type or variable sections, and each must end its own line before DesignatorVars
// begins.
TSnippetCase DesignatorBody(const std::string &Name, const std::string &Statements, const std::string &More = {}) {
  return {Name, ProgramText(More + DesignatorVars, Statements)};
}

}  // namespace

TEST(FrontEndDesignators, GoldenTable) {
  // Bit numbers count through the bytes of a value: w.9 is bit 1 of byte 1, x.30 is bit 6 of byte
  // 3, and x.32 is past the last bit, 31. In the last case the field first has the same address as
  // pp, so the pointer must be loaded from there before it is followed; without that load the
  // bytes of the pointer itself would be read.
  const std::vector<TSnippetCase> cases = {
      DesignatorBody("record field at a constant offset is an alias", "b := rec.h;"),
      DesignatorBody("array element at a constant index is an alias", "w := a[2];"),
      DesignatorBody("first element is the variable itself", "w := a[1];"),
      DesignatorBody("constant index out of range", "w := a[5];"),
      DesignatorBody("computed index", "w := a[i];"),
      DesignatorBody("computed index as a destination", "a[i] := w;"),
      DesignatorBody("dereference", "b := p^; p^ := 3;"),
      DesignatorBody("dereference of a word pointer", "w := q^ + 1;"),
      DesignatorBody("bit of a byte", "b := i.3;"),
      DesignatorBody("bit of the second byte of a word", "b := w.9;"),
      DesignatorBody("bit of the fourth byte of a longint", "b := x.30;"),
      DesignatorBody("bit beyond a byte", "b := i.9;"),
      DesignatorBody("bit number of 32", "b := x.32;"),
      DesignatorBody("bit number computed", "b := w.i;"),
      DesignatorBody("bit of a structured value", "b := rec.1;"),
      DesignatorBody("constant array element is read at compile time", "b := k[2];", Constant),
      DesignatorBody("constant array element with a computed index", "b := k[i];", Constant),
      DesignatorBody("field that the record does not have", "b := rec.zz;"),
      DesignatorBody("string element", "b := buf[0];"),
      DesignatorBody("field after a dereference", "b := pr^.h;", "type pair = record f: byte; g: word; h: byte; end;\n"
           "var pr: ^pair;\n"),
      DesignatorBody("pointer field at offset 0 is read before it is followed", "b := pp.first^;",
           "var pp: record first: ^byte; second: byte; end;\n"),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_stmt_designators.txt", GoldenTableText(cases)));
}

TEST(FrontEndDesignators, GlobalUsedInARoutineIsSavedOnce) {
  TFrontEnd f(Pic16);
  // This program declares only what it needs, since p is a pointer variable in DesignatorVars and
  // a procedure here. The body of p names g three times, as a target twice and as an operand once.
  TFrontEndResult r = f.Compile(ProgramText("var g: byte;\nprocedure p;\nbegin g := 1; g := g + 1; end;", "p;"));
  EXPECT_EQ(r.ErrorCount, 0) << r.Text();
  TFunction *p = f.C->FindRoutine("p");
  ASSERT_NE(p, nullptr);
  // A count of 1 rules out an entry for each use, and the lookup that follows shows that the
  // single entry is g.
  EXPECT_EQ(p->SavedContext.Count(), 1);
  EXPECT_GE(p->SavedContext.IndexOf("g"), 0);
}
