// Golden record tables of the typed handlers: each case builds a few MIR
// instructions; the table holds, per case, the instruction text that each
// family generates for them.
#pragma once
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
