// Designators and bit access: golden MIR and messages for both families.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"
#include "TestSupport.h"

using namespace frontend;

namespace {

const char *const Constant = "const k: array[0..3] of byte = (10, 20, 30, 40);\n";
const char *const Vars =
    "var b, i: byte; w: word; x: longint; a: array[1..4] of word; p: ^byte;\n"
    "  q: ^word; rec: record f: byte; g: word; h: byte; end; buf: string[10];";

TSnippetCase Body(const std::string &Name, const std::string &Statements, const std::string &More = {}) {
  return {Name, ProgramText(More + Vars, Statements)};
}

}  // namespace

TEST(FrontEndDesignators, GoldenTable) {
  const std::vector<TSnippetCase> cases = {
      Body("record field at a constant offset is an alias", "b := rec.h;"),
      Body("array element at a constant index is an alias", "w := a[2];"),
      Body("first element is the variable itself", "w := a[1];"),
      Body("constant index out of range", "w := a[5];"),
      Body("computed index", "w := a[i];"),
      Body("computed index as a destination", "a[i] := w;"),
      Body("dereference", "b := p^; p^ := 3;"),
      Body("dereference of a word pointer", "w := q^ + 1;"),
      Body("bit of a byte", "b := i.3;"),
      Body("bit of the second byte of a word", "b := w.9;"),
      Body("bit of the fourth byte of a longint", "b := x.30;"),
      Body("bit beyond a byte", "b := i.9;"),
      Body("bit number of 32", "b := x.32;"),
      Body("bit number computed", "b := w.i;"),
      Body("bit of a structured value", "b := rec.1;"),
      Body("constant array element is read at compile time", "b := k[2];", Constant),
      Body("constant array element with a computed index", "b := k[i];", Constant),
      Body("field that the record does not have", "b := rec.zz;"),
      Body("string element", "b := buf[0];"),
      Body("field after a dereference", "b := pr^.h;", "type pair = record f: byte; g: word; h: byte; end;\n"
           "var pr: ^pair;\n"),
      Body("pointer field at offset 0 is read before it is followed", "b := pp.first^;",
           "var pp: record first: ^byte; second: byte; end;\n"),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_stmt_designators.txt", GoldenTableText(cases)));
}

TEST(FrontEndDesignators, GlobalUsedInARoutineIsSavedOnce) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText("var g: byte;\nprocedure p;\nbegin g := 1; g := g + 1; end;", "p;"));
  EXPECT_EQ(r.ErrorCount, 0) << r.Text();
  TFunction *p = f.C->FindRoutine("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->SavedContext.Count(), 1);
  EXPECT_GE(p->SavedContext.IndexOf("g"), 0);
}
