// Unit generation, the uses clause and used-unit loading.
#include "compiler/unPascalCompiler.h"

int32_t TPascalCompiler::ParseUsesClause() {
  if (NextText() != "uses") return 0;
  return StepNotAvailable("The uses clause");
}

int32_t TPascalCompiler::ParseUses() {
  if (UsedUnitNames.Count() == 0) return 0;
  return StepNotAvailable("Loading used units");
}

int32_t TPascalCompiler::GenerateUnit() {
  if (ErrorCount > 0) return 1;
  return StepNotAvailable("Generating the unit object");
}
