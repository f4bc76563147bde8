// The warning "Implicit typecast of integral value to pointer" depends on
// the types only: a pointer (a global, a local, a parameter, a field, an
// element by constant and by run-time index, a field read through a
// pointer or a var parameter, a function's result) or an address ("@x")
// stored into a pointer, in an assignment, as a value argument or as a
// result, warns on neither family; an integer of any width does, on both.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"

using frontend::CompileSnippet, frontend::Pic16, frontend::Pic18, frontend::ProgramText, frontend::TFrontEndResult;

namespace {

const char *const PointerDeclarations =
    "type TRec = record a: byte; y: word; end;\n"
    "type PRec = ^TRec;\n"
    "type THold = record p: PRec; end;\n"
    "var r: TRec; p, q: PRec; h: THold; pa: array[0..1] of PRec; ph: ^THold; w: word; b: byte; i: byte;\n"
    "  l: longint;\n"
    "procedure SetP(x: PRec); begin q := x; end;\n"
    "function SharedPtr: PRec; begin result := p; end;\n"
    "function Pass(x: PRec): PRec; begin result := x; end;\n"
    "procedure Locals; var lp: PRec; lh: THold; begin lp := p; lh.p := lp; q := lh.p; SetP(lp); end;\n"
    "procedure Held(var hh: THold); begin hh.p := p; q := hh.p; SetP(hh.p); end;\n";

struct TPointerCase {
  const char *Statements;
  bool Warns;
};

TEST(FrontEndPointerWarnings, OnlyAnIntegerStoredIntoAPointerWarns) {
  const TPointerCase cases[] = {
      {"q := p;", false},        {"SetP(p);", false},     {"q := SharedPtr;", false}, {"q := Pass(p);", false},
      {"h.p := p;", false},      {"p := h.p;", false},    {"pa[1] := p;", false},     {"p := pa[1];", false},
      {"pa[i] := p;", false},    {"p := pa[i];", false},  {"p := ph^.p;", false},     {"ph^.p := q;", false},
      {"SetP(pa[i]);", false},   {"SetP(h.p);", false},   {"p := @r;", false},        {"SetP(@r);", false},
      {"Locals;", false},        {"Held(h);", false},     {"p := w;", true},       {"p := b;", true},          {"p := l;", true},
      {"SetP(w);", true},        {"SetP(b);", true},      {"h.p := w;", true},        {"pa[i] := b;", true},
  };
  for (const TPointerCase &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      SCOPED_TRACE(std::string(device) + ": " + c.Statements);
      TFrontEndResult r = CompileSnippet(ProgramText(PointerDeclarations, c.Statements), device);
      EXPECT_EQ(r.ErrorCount, 0) << r.Text();
      EXPECT_EQ(r.Has(12, 'W'), c.Warns) << r.MessagesText();
    }
}

}  // namespace
