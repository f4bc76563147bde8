// Golden record tables of the typed handlers: each case builds a few MIR
// instructions; the table holds, per case, the instruction text that each
// family generates for them.
#pragma once
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "CodeGenTestSupport.h"

struct TGoldenCase {
  const char *Name;
  // Builds the case's MIR into the fixture; g is the family's generator
  // (for literals).
  std::function<void(TCodeGenFixture &f, TNewVirtualMachine &g)> Build;
};

// The instruction text of one case for one family; errors are part of the
// text so that a handler that fails shows in the table.
inline std::string GoldenCaseText(const TGoldenCase &c, bool pic18) {
  auto g = NewCodeGenerator(pic18);
  TCodeGenFixture f;
  c.Build(f, *g);
  const int32_t errors = g->Generate(f.Mir);
  std::string s = CodeText(g->Records, pic18);
  if (errors != 0)
    for (const auto &e : g->Errors) s += "error: " + e.Text + "\n";
  return s;
}

inline std::string GoldenTable(const std::vector<TGoldenCase> &cases) {
  std::string s;
  for (const TGoldenCase &c : cases)
    for (bool pic18 : {false, true})
      s += std::string("== ") + c.Name + " (" + FamilyName(pic18) + ")\n" + GoldenCaseText(c, pic18);
  return s;
}

// One case d := a op b (or d := cast(a)) given as operand texts: a name is
// a variable of the given type ("STACK_..." a temporary in the scratch
// area), an integer a literal, a number with a point a real constant, ""
// no operand. A name given again with the same type is the same operand.
struct TOperationRow {
  const char *Name;
  uint8_t Op;
  int32_t OpType;
  int32_t DType;
  const char *D;
  int32_t AType;
  const char *A;
  int32_t BType;
  const char *B;
};

inline TIntermObj *RowOperand(TCodeGenFixture &f, TNewVirtualMachine &g, const std::string &text, int32_t type) {
  if (text.empty()) return nullptr;
  if (text.find('.') != std::string::npos) {
    f.Objects.push_back(NewRealConstant(std::stold(text)));
    TIntermObj *o = f.Objects.back().get();
    o->LinkName = o->SourceName = text;
    return o;
  }
  if (isdigit(uint8_t(text[0])) || text[0] == '-') return f.Lit(std::stoll(text), g);
  if (text.compare(0, 6, "STACK_") == 0) return f.Temp(text, type);
  return f.Var(text, type);
}

inline TinstMIR *BuildOperationRow(TCodeGenFixture &f, TNewVirtualMachine &g, const TOperationRow &r) {
  const std::string dText = r.D, aText = r.A, bText = r.B;
  TIntermObj *d = RowOperand(f, g, dText, r.DType);
  TIntermObj *a = aText == dText && r.AType == r.DType ? d : RowOperand(f, g, aText, r.AType);
  TIntermObj *b = bText == dText && r.BType == r.DType   ? d
                  : bText == aText && r.BType == r.AType ? a
                                                         : RowOperand(f, g, bText, r.BType);
  return f.Op(d, r.Op, a, b, r.OpType);
}

template <size_t N>
std::vector<TGoldenCase> OperationCases(const TOperationRow (&rows)[N]) {
  std::vector<TGoldenCase> cases;
  for (const TOperationRow &r : rows)
    cases.push_back({r.Name, [r](TCodeGenFixture &f, TNewVirtualMachine &g) { BuildOperationRow(f, g, r); }});
  return cases;
}
