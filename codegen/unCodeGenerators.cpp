/*
 * Lets the compiler driver create a PIC16 or PIC18 back end through a factory pointer, set by
 * RegisterCodeGenerators.
 */
#include "unCodeGenerators.h"

#include "codegen/unP16CodeGen.h"
#include "codegen/unP18CodeGen.h"
#include "compiler/unPascalCompiler.h"

std::unique_ptr<TNewVirtualMachine> NewCodeGenerator(bool Pic18) {
  if (Pic18) return std::make_unique<TP18CodeGen>();
  return std::make_unique<TP16CodeGen>();
}

void RegisterCodeGenerators() { CodeGeneratorFactory = NewCodeGenerator; }
