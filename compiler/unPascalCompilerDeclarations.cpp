// Program structure, declaration sections, types, routines, variables and
// constants.
#include "compiler/unPascalCompiler.h"
#include "platform/StrUtils.h"

int32_t TPascalCompiler::ParseBlock() { return StepNotAvailable("Parsing declarations"); }

TFunction *TPascalCompiler::FindRoutineByLinkName(const std::string &LinkName) {
  for (TFunction *f : *Routines)
    if (SameText(f->LinkName, LinkName)) return f;
  return nullptr;
}
