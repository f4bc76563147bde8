// The state of a unit whose routines are optimised and generated one by one
// as their bodies are parsed (TPascalCompiler::StreamRoutines): what those
// parts reported, kept for the points of GenerateUnit where one pass over
// the whole unit would have reported it, so that the messages, their order
// and the unit object are those of that pass.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codegen/unNewVirtualMachine.h"
#include "codegen/unOptimizer.h"

struct TRoutineStream {
  // The first part went through: the code generator has begun (its source
  // file records are written) and the MIR machine has the unit's settings.
  bool Started = false;
  // The rest of the unit waits for GenerateUnit.
  bool Stopped = false;
  // The optimiser failed inside a part: it optimises nothing after it.
  bool OptimiserFailed = false;
  std::vector<TMirError> OptimiserErrors;
  std::vector<TCodeGenError> CodeErrors;
  int32_t CodeErrorCount = 0;
  // Calls the code generator reported (caller, callee link names), noted
  // when the whole unit is generated: the call edges then keep their order.
  std::vector<std::pair<std::string, std::string>> Calls;
  int32_t Routines = 0;  // the routines optimised and generated this way
};
