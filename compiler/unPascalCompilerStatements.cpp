// Statements.
#include "compiler/unPascalCompiler.h"

int32_t TPascalCompiler::ParseStatement() { return StepNotAvailable("Parsing statements"); }
