// Built-in routines and inline assembler blocks.
#include "codegen/unMIRmachine.h"
#include "compiler/unPascalCompiler.h"
#include "platform/StrUtils.h"

bool TPascalCompiler::IsBuiltin(const std::string &) { return false; }

TVariable *TPascalCompiler::CompileBuiltin(TVariable *) {
  StepNotAvailable("Built-in routines");
  return nullptr;
}

int32_t TPascalCompiler::ParseAsmBlock() { return StepNotAvailable("Inline assembler blocks"); }

int32_t TPascalCompiler::BuiltinReturn() {
  if (!CurrentRoutine || SameText(CurrentRoutine->Name, "main")) {
    Error(42, CurrentPosition(), "", "");
    return 1;
  }
  Mir->EmitGoto(CurrentRoutine->ExitLabel);
  return 0;
}
